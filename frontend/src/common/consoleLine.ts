// One console call as one line: texts as they are, anything else as JSON.
export function formatConsoleLine(args: readonly unknown[]): string {
  return args
    .map((a) => {
      if (typeof a === 'string') return a;
      if (a instanceof Error) return JSON.stringify({ name: a.name, message: a.message });
      try {
        const s = JSON.stringify(a);
        return s === undefined ? String(a) : s;
      } catch {
        return String(a);
      }
    })
    .join(' ');
}
