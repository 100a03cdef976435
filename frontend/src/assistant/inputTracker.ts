// What the user has typed on a terminal pane's command line, followed key by key so that suggestions
// can be asked for and written back. Pure: the caller applies the returned actions.

export interface TrackedLine {
  input: string;
  cursor: number; // UTF-16 code units into input
  startCol: number | null; // the terminal column where the input begins
  reread: boolean; // the line changed in ways we cannot follow (Tab, history): read it from the screen
}

export const EMPTY_LINE: TrackedLine = { input: '', cursor: 0, startCol: null, reread: false };

export interface TrackResult {
  line: TrackedLine;
  hide: boolean;
  schedule: boolean;
  // Ctrl+C, Enter, line feed: the suppression flag is re-synchronised with the alternate screen.
  lineEnded: boolean;
  // Cursor and function keys go to the pane and end the handling here.
  escape: boolean;
}

const LINE_KEYS = '\x03\r\n\t\x15\x17';

function isLineKeyData(data: string): boolean {
  return data.length > 0 && [...data].every((c) => LINE_KEYS.includes(c));
}

// Ctrl+W: the last run of non-blanks and the blanks after it, before the cursor.
function deleteWordBefore(line: TrackedLine): TrackedLine {
  const before = line.input.slice(0, line.cursor);
  const kept = before.replace(/\S+\s*$/, '');
  return { ...line, input: kept + line.input.slice(line.cursor), cursor: kept.length };
}

// `cursorCol` is the terminal's cursor column when the data arrives.
export function trackInput(prev: TrackedLine, data: string, cursorCol: number): TrackResult {
  let line = { ...prev };
  const r = (hide: boolean, schedule: boolean, extra: Partial<TrackResult> = {}): TrackResult => ({
    line,
    hide,
    schedule,
    lineEnded: false,
    escape: false,
    ...extra,
  });

  if (data.startsWith('\x1b[') || data.startsWith('\x1bO')) {
    if (line.startCol === null) line.startCol = cursorCol;
    const end = line.input.length;
    if (data.endsWith('D')) {
      line.cursor = Math.max(0, line.cursor - 1);
      return r(true, true, { escape: true });
    }
    if (data.endsWith('C')) {
      line.cursor = Math.min(end, line.cursor + 1);
      return r(true, true, { escape: true });
    }
    if (data.endsWith('H') || data === '\x1b[1~') {
      line.cursor = 0;
      return r(true, true, { escape: true });
    }
    if (data.endsWith('F') || data === '\x1b[4~') {
      line.cursor = end;
      return r(false, true, { escape: true });
    }
    if (data === '\x1b[3~') {
      if (line.cursor < end) {
        line.input = line.input.slice(0, line.cursor) + line.input.slice(line.cursor + 1);
        return r(false, true, { escape: true });
      }
      return r(false, false, { escape: true });
    }
    if (data.endsWith('A') || data.endsWith('B')) {
      line.reread = true;
      return r(true, false, { escape: true });
    }
    return r(false, false, { escape: true });
  }

  let hide = false;
  let schedule = true;
  let lineEnded = false;
  if (data === '\t') {
    if (line.startCol === null) line.startCol = cursorCol;
    line.reread = true;
    hide = true;
  } else if (data === '\x03' || data === '\r' || data === '\n') {
    line = { ...EMPTY_LINE };
    hide = true;
    lineEnded = true;
  } else if (data === '\x15') {
    line.input = line.input.slice(line.cursor);
    line.cursor = 0;
    hide = true;
  } else if (data === '\x17') {
    line = deleteWordBefore(line);
  } else if (data === '\x7f') {
    if (line.cursor > 0) {
      line.input = line.input.slice(0, line.cursor - 1) + line.input.slice(line.cursor);
      line.cursor -= 1;
    }
  } else if (/[\x00-\x1f]/.test(data)) {
    // Other control data: the line is left as we know it.
  } else {
    if (line.input === '' && line.cursor === 0) line.startCol = cursorCol;
    line.input = line.input.slice(0, line.cursor) + data + line.input.slice(line.cursor);
    line.cursor += data.length;
  }
  // Line keys end with no request of their own, except Ctrl+W, which leaves a line to complete.
  if (isLineKeyData(data)) schedule = data === '\x17';
  return { line, hide, schedule, lineEnded, escape: false };
}

// The input as the screen shows it: the cursor row from the start column, without control characters.
export function rereadFromScreen(rowText: string, startCol: number, cursorCol: number): { input: string; cursor: number } {
  const input = rowText.trimEnd().slice(startCol).replace(/[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]/g, '');
  const cursor = Math.min(Math.max(0, cursorCol - startCol), input.length);
  return { input, cursor };
}

export function codePointsBefore(text: string, cursor: number): number {
  return [...text.slice(0, cursor)].length;
}

// What choosing a suggestion writes: delete-forward per code point after the cursor, DEL per code
// point before it when the whole input is replaced, then the replacement without control characters.
export function suggestionWrite(line: TrackedLine, replacement: string, entire: boolean): { data: string; line: TrackedLine } {
  const clean = stripControlCharacters(replacement);
  const after = [...line.input.slice(line.cursor)].length;
  const before = [...line.input.slice(0, line.cursor)].length;
  const data = '\x1b[3~'.repeat(after) + (entire ? '\x7f'.repeat(before) : '') + clean;
  const input = entire ? clean : line.input.slice(0, line.cursor) + clean;
  return { data, line: { ...line, input, cursor: input.length } };
}

// C0, DEL and C1: a suggestion must never press Enter or start an escape sequence.
export function stripControlCharacters(text: string): string {
  return text.replace(/[\x00-\x1f\x7f-\x9f]/g, '');
}

// Private-mode switches of the alternate screen in the output tail: the last one wins.
const PRIVATE_MODE = /\x1b\[\?([0-9;]*)([hl])/g;
const ALT_MODES = new Set(['47', '1047', '1048', '1049']);

export function scanAlternateScreen(tail: string, current: boolean): boolean {
  let alt = current;
  for (const m of tail.matchAll(PRIVATE_MODE)) {
    if ((m[1] ?? '').split(';').some((n) => ALT_MODES.has(n))) alt = m[2] === 'h';
  }
  return alt;
}
