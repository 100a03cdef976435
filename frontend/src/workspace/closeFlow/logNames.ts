// Names of saved logs as the close flow proposes them.

export const LOG_FORMATS = ['log', 'txt', 'html', 'raw'] as const;
export type LogFormat = (typeof LOG_FORMATS)[number];

// A pane's name made safe for a file name: characters that file systems reserve and control
// characters become "_", surrounding white space goes, and an empty result is "pane".
export function cleanLogName(name: string): string {
  // eslint-disable-next-line no-control-regex
  const cleaned = name.replace(/[\\/:*?"<>|\u0000-\u001f]/g, '_').trim();
  return cleaned === '' ? 'pane' : cleaned;
}

const two = (n: number) => String(n).padStart(2, '0');

// Local time as 2026-03-05-09-07-02.
export function logTimeStamp(ms: number): string {
  const d = new Date(ms);
  return [String(d.getFullYear()).padStart(4, '0'), two(d.getMonth() + 1), two(d.getDate()), two(d.getHours()), two(d.getMinutes()), two(d.getSeconds())].join('-');
}

export function proposedLogFileName(name: string, updatedAt: number): string {
  return `output-${cleanLogName(name)}-${logTimeStamp(updatedAt)}.log`;
}

// The file name with its last extension replaced by the format's own.
export function fileNameWithFormat(fileName: string, format: string): string {
  const ext = format === 'html' || format === 'txt' || format === 'raw' ? format : 'log';
  return `${fileName.replace(/\.[^.\\/]+$/, '')}.${ext}`;
}
