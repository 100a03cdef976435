// How entry values are written in the rows.

const UNITS = ['B', 'KB', 'MB', 'GB'];

export function formatSize(size: number): string {
  if (size < 0) return '-';
  let value = size;
  let unit = 0;
  while (value > 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  return `${value.toFixed(1)}${UNITS[unit]}`;
}

const grouping = new Intl.NumberFormat();

export function sizeTooltip(size: number): string {
  return size > 0 ? `${grouping.format(size)} bytes` : '';
}

export function textOrDash(v: string | null | undefined): string {
  return v ? v : '-';
}

// A name as one line of visible text: C0 controls and DEL become their control pictures (a newline
// shows as ␊), C1 controls their code, so no name breaks a row or hides a character.
export function visibleName(name: string): string {
  return name.replace(/[\u0000-\u001f\u007f-\u009f]/g, (c) => {
    const code = c.charCodeAt(0);
    if (code < 0x20) return String.fromCharCode(0x2400 + code);
    if (code === 0x7f) return '\u2421';
    return `\\x${code.toString(16)}`;
  });
}
