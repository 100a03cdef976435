// Names of terminal panes: a stem (the host or the shell's name), numbered "-N" once several panes share it.

export interface NamingResult {
  name: string;
  stem: string;
  // Other panes that are renamed with it (the first "web1" becomes "web1-1" when a second one opens).
  renames: Array<[number, string]>;
}

function escapeRegExp(s: string): string {
  return s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

// The N of a name "stem-N", or null.
export function numberAfterStem(name: string, stem: string): number | null {
  const m = new RegExp(`^${escapeRegExp(stem)}-(\\d+)$`).exec(name);
  return m ? Number(m[1]) : null;
}

// Names a new terminal pane. `others` holds the names of the other terminal panes by id.
export function nameNewPane(
  id: number,
  recordedStem: string | undefined,
  host: string | undefined,
  others: ReadonlyMap<number, string>,
  preferredNumber?: number,
): NamingResult {
  let stem = (recordedStem || host || '').trim();
  if (stem === '') stem = `pane-${id}`;
  let bareOwner: number | null = null;
  let top = 0;
  const taken = new Set<string>();
  for (const [otherId, name] of others) {
    if (otherId === id) continue;
    taken.add(name);
    if (name === stem && bareOwner === null) bareOwner = otherId;
    const n = numberAfterStem(name, stem);
    if (n !== null && n > top) top = n;
  }
  if (bareOwner === null && top === 0) return { name: stem, stem, renames: [] };
  if (bareOwner !== null && top === 0) return { name: `${stem}-2`, stem, renames: [[bareOwner, `${stem}-1`]] };
  const wanted = preferredNumber !== undefined ? `${stem}-${preferredNumber}` : null;
  const name = wanted !== null && !taken.has(wanted) ? wanted : `${stem}-${top + 1}`;
  return { name, stem, renames: [] };
}

// The number a duplicate of a pane would like: one more than the number its name ends in, else 1.
export function preferredNumberForDuplicate(name: string | undefined, stem: string): number {
  const n = name === undefined ? null : numberAfterStem(name, stem);
  return n === null ? 1 : n + 1;
}

// The stem a shell type names its panes after.
export function localShellStem(shellType: string): string {
  switch (shellType) {
    case 'powershell':
      return 'PowerShell';
    case 'wsl':
      return 'WSL';
    default:
      return shellType;
  }
}
