// A host block as the host dialog's form sees it, and the way back from the form to text. An edit
// changes only the lines of the fields that changed: comment lines, repeated keywords and keywords
// the form does not know stay where they stand. As in ssh, the first line of a keyword gives its
// value, a keyword may be followed by "=" ("User=bob", "Port = 22"), and an edit rewrites that
// first line in place, keeping how it is written.

export interface HostForm {
  displayName: string;
  alias: string;
  hostname: string;
  user: string;
  port: string;
  identityFiles: string[];
  proxyJump: string;
  forwardAgent: string;
  localForwards: string[];
  remoteForwards: string[];
  dynamicForwards: string[];
  serverAliveInterval: string;
  serverAliveCountMax: string;
  compression: string;
  strictHostKeyChecking: string;
}

type SingleField = 'hostname' | 'user' | 'port' | 'proxyJump' | 'forwardAgent' | 'serverAliveInterval' | 'serverAliveCountMax' | 'compression' | 'strictHostKeyChecking';
type ListField = 'identityFiles' | 'localForwards' | 'remoteForwards' | 'dynamicForwards';

// The option keywords of the form, in the order a new block writes them.
const OPTIONS: Array<{ keyword: string; spelled: string; field: SingleField | ListField; list: boolean; forward?: boolean }> = [
  { keyword: 'hostname', spelled: 'HostName', field: 'hostname', list: false },
  { keyword: 'user', spelled: 'User', field: 'user', list: false },
  { keyword: 'port', spelled: 'Port', field: 'port', list: false },
  { keyword: 'identityfile', spelled: 'IdentityFile', field: 'identityFiles', list: true },
  { keyword: 'proxyjump', spelled: 'ProxyJump', field: 'proxyJump', list: false },
  { keyword: 'forwardagent', spelled: 'ForwardAgent', field: 'forwardAgent', list: false },
  { keyword: 'localforward', spelled: 'LocalForward', field: 'localForwards', list: true, forward: true },
  { keyword: 'remoteforward', spelled: 'RemoteForward', field: 'remoteForwards', list: true, forward: true },
  { keyword: 'dynamicforward', spelled: 'DynamicForward', field: 'dynamicForwards', list: true },
  { keyword: 'serveraliveinterval', spelled: 'ServerAliveInterval', field: 'serverAliveInterval', list: false },
  { keyword: 'serveralivecountmax', spelled: 'ServerAliveCountMax', field: 'serverAliveCountMax', list: false },
  { keyword: 'compression', spelled: 'Compression', field: 'compression', list: false },
  { keyword: 'stricthostkeychecking', spelled: 'StrictHostKeyChecking', field: 'strictHostKeyChecking', list: false },
];
const KNOWN = new Set(['host', ...OPTIONS.map((o) => o.keyword)]);
const INDENT = '    ';

export function emptyForm(): HostForm {
  return {
    displayName: '',
    alias: '',
    hostname: '',
    user: '',
    port: '',
    identityFiles: [],
    proxyJump: '',
    forwardAgent: '',
    localForwards: [],
    remoteForwards: [],
    dynamicForwards: [],
    serverAliveInterval: '',
    serverAliveCountMax: '',
    compression: '',
    strictHostKeyChecking: '',
  };
}

export function splitLines(text: string): string[] {
  const lines = text.split('\n').map((l) => (l.endsWith('\r') ? l.slice(0, -1) : l));
  if (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
  return lines;
}

interface Parsed {
  keyword: string; // lower-cased; '' for blank and comment lines
  value: string;
}

// The keyword ends at the first blank or "="; one "=" with blanks around it may stand before the value.
const KEYWORD = /^(\s*[^\s=]+)(\s*=\s*|\s+|$)/;

function parseLine(line: string): Parsed {
  const t = line.trim();
  if (t === '' || t.startsWith('#')) return { keyword: '', value: '' };
  const m = KEYWORD.exec(t);
  if (!m) return { keyword: t.toLowerCase(), value: '' }; // a line that starts with "="
  const words = t.slice(m[0].length).split(/\s+/).filter((w) => w !== '');
  return { keyword: m[1].toLowerCase(), value: words.join(' ') };
}

const isHostLine = (line: string) => /^\s*host(\s|=)/i.test(line);

// The keywords whose lines a key move rewrites in every file: the key and its certificate.
const KEY_PATH_KEYWORDS = new Set(['identityfile', 'certificatefile']);

// Whether `now` is `read` with at most its key path lines changed, line for line, as a key move of the
// dialog's own leaves the block; any other difference was made outside.
export function onlyKeyPathLinesDiffer(read: string, now: string): boolean {
  const a = splitLines(read);
  const b = splitLines(now);
  if (a.length !== b.length) return false;
  return a.every((line, i) => line === b[i] || (KEY_PATH_KEYWORDS.has(parseLine(line).keyword) && parseLine(line).keyword === parseLine(b[i]).keyword));
}

// The block's Host line that an edit replaces: the first line whose keyword is "host".
export function editedHostLine(block: string): string | null {
  return splitLines(block).find(isHostLine) ?? null;
}

// Every word a Host line names, aliases and patterns alike, up to a comment; quotes removed.
export function hostLineWords(line: string): string[] {
  const words: string[] = [];
  for (const word of parseLine(line).value.split(' ')) {
    if (word.startsWith('#')) break;
    const bare = word.replace(/^["']|["']$/g, '');
    if (bare !== '') words.push(bare);
  }
  return words;
}

// The usable aliases that a Host line lists.
export function hostLineAliases(line: string): string[] {
  return aliasWords(parseLine(line).value);
}

export function readBlock(block: string): HostForm {
  const lines = splitLines(block);
  const form = emptyForm();
  const first = lines.findIndex(isHostLine);
  if (first > 0 && lines[first - 1].trimStart().startsWith('#')) form.displayName = lines[first - 1].trimStart().slice(1).replace(/^ /, '').trim();
  const seen = new Set<string>();
  for (const line of lines) {
    const { keyword, value } = parseLine(line);
    const first = !seen.has(keyword);
    seen.add(keyword);
    if (keyword === 'host' && first) form.alias = value;
    const option = OPTIONS.find((o) => o.keyword === keyword);
    if (!option) continue;
    if (option.list) (form[option.field as ListField] as string[]).push(value);
    else if (first) form[option.field as SingleField] = value;
  }
  return form;
}

// A local or remote forward in the form OpenSSH writes: "port host:port" or "address:port host:port".
export function forwardForm(value: string): string {
  const v = value.trim();
  if (/\s/.test(v)) return v;
  const name = String.raw`(\[[^\]]+\]|[^:\s\[\]]+)`;
  const short = new RegExp(String.raw`^(\d+):${name}:(\d+)$`).exec(v);
  if (short) return `${short[1]} ${short[2]}:${short[3]}`;
  const long = new RegExp(String.raw`^${name}:(\d+):${name}:(\d+)$`).exec(v);
  if (long) return `${long[1]}:${long[2]} ${long[3]}:${long[4]}`;
  return v;
}

function optionLine(spelled: string, value: string, forward?: boolean): string {
  return `${INDENT}${spelled} ${forward ? forwardForm(value) : value}`;
}

// A whole block from the form alone, for a text without a Host line.
function freshBlock(form: HostForm, rest: string[]): string[] {
  const out: string[] = [];
  if (form.displayName.trim()) out.push(`# ${form.displayName.trim()}`);
  out.push(`Host ${form.alias.trim()}`);
  for (const o of OPTIONS) {
    const v = form[o.field];
    if (Array.isArray(v)) for (const e of v) { if (e.trim()) out.push(optionLine(o.spelled, e.trim(), o.forward)); }
    else if (v.trim()) out.push(optionLine(o.spelled, v.trim()));
  }
  return [...out, ...rest];
}

// Rewrites a line with a new value, keeping its indentation, how it spells the keyword and what
// stands between keyword and value ("User=bob" stays an "=" line).
function rewrite(line: string, value: string): string {
  const m = KEYWORD.exec(line);
  return m ? `${m[1]}${m[2] || ' '}${value}` : value;
}

// Where a missing option goes: after the last line of an option that comes before it, else
// directly after the Host line; never below the block's first Include line (nor the comments
// directly above it), since ssh takes the first value it reads and the included file would win.
function insertAt(lines: string[], hostAt: number, option: number): number {
  const end = blockEnd(lines, hostAt);
  let at = hostAt + 1;
  for (let i = hostAt + 1; i < end; i++) {
    const k = OPTIONS.findIndex((o) => o.keyword === parseLine(lines[i]).keyword);
    if (k >= 0 && k <= option) at = i + 1;
  }
  let include = lines.slice(0, end).findIndex((l, i) => i > hostAt && parseLine(l).keyword === 'include');
  if (include < 0 || at <= include) return at;
  while (include > hostAt + 1 && lines[include - 1].trimStart().startsWith('#')) include--;
  return include;
}

function blockEnd(lines: string[], hostAt: number): number {
  for (let i = hostAt + 1; i < lines.length; i++) if (isHostLine(lines[i]) || /^\s*match\s/i.test(lines[i])) return i;
  return lines.length;
}

function indexesOf(lines: string[], keyword: string): number[] {
  return lines.flatMap((l, i) => (parseLine(l).keyword === keyword ? [i] : []));
}

// The block text for the form: `base` is the text the form was read from and `before` what was read
// from it; only what differs between `before` and `after` is written.
export function buildBlock(base: string, before: HostForm, after: HostForm): string {
  const lines = splitLines(base);
  let hostAt = lines.findIndex(isHostLine);
  if (hostAt < 0) {
    const rest = lines.filter((l) => {
      const k = parseLine(l).keyword;
      return k !== '' && !KNOWN.has(k);
    });
    return `${freshBlock(after, rest).join('\n')}\n`;
  }
  if (after.alias !== before.alias) lines[hostAt] = rewrite(lines[hostAt], after.alias.trim());
  if (after.displayName !== before.displayName) {
    const name = after.displayName.trim();
    const above = hostAt > 0 && lines[hostAt - 1].trimStart().startsWith('#');
    if (above && name) lines[hostAt - 1] = `${/^\s*/.exec(lines[hostAt - 1])![0]}# ${name}`;
    else if (above) lines.splice(hostAt - 1, 1);
    else if (name) lines.splice(hostAt, 0, `# ${name}`);
    hostAt = lines.findIndex(isHostLine);
  }
  OPTIONS.forEach((o, k) => {
    if (o.list) {
      const was = before[o.field as ListField];
      const now = after[o.field as ListField].filter((v) => v.trim() !== '');
      if (was.length === now.length && was.every((v, i) => v === now[i])) return;
      const at = indexesOf(lines, o.keyword);
      now.forEach((v, i) => {
        if (i < at.length) {
          if (was[i] !== v) lines[at[i]] = rewrite(lines[at[i]], o.forward ? forwardForm(v) : v.trim());
        }
      });
      for (const i of at.slice(now.length).reverse()) lines.splice(i, 1);
      if (now.length > at.length) {
        const where = at.length > 0 ? at[at.length - 1] + 1 : insertAt(lines, hostAt, k);
        lines.splice(where, 0, ...now.slice(at.length).map((v) => optionLine(o.spelled, v.trim(), o.forward)));
      }
      return;
    }
    const was = before[o.field as SingleField];
    const now = after[o.field as SingleField].trim();
    if (was === now) return;
    // The first line is the one ssh uses and the form showed; a changed value rewrites it and later
    // repeats stay as they are. A cleared field takes every line of the keyword: with the first
    // alone gone, ssh would take the next one.
    const at = indexesOf(lines, o.keyword);
    if (at.length > 0 && now) lines[at[0]] = rewrite(lines[at[0]], now);
    else if (at.length > 0) for (const i of [...at].reverse()) lines.splice(i, 1);
    else if (now) lines.splice(insertAt(lines, hostAt, k), 0, optionLine(o.spelled, now));
  });
  return `${lines.join('\n')}\n`;
}

// Usable aliases of a Host line's value: no patterns, no negations.
export function aliasWords(value: string): string[] {
  return value.split(/\s+/).filter((w) => w !== '' && !w.includes('*') && !w.startsWith('!'));
}

export interface FormErrors {
  alias?: 'errorNameRequired' | 'errorAliasDuplicate';
  hostname?: 'errorHostnameRequired';
  port?: 'errorPortInvalid';
}

// `taken`: every alias of the tree, less those of the edited block's Host line.
function aliasesClash(words: string[], taken: ReadonlySet<string>): boolean {
  return words.some((w, i) => words.indexOf(w) !== i || taken.has(w));
}

export function validateForm(form: HostForm, taken: ReadonlySet<string>): FormErrors {
  const errors: FormErrors = {};
  const words = form.alias.trim().split(/\s+/).filter((w) => w !== '');
  if (words.length === 0) errors.alias = 'errorNameRequired';
  else if (aliasesClash(words, taken)) errors.alias = 'errorAliasDuplicate';
  if (!form.hostname.trim()) errors.hostname = 'errorHostnameRequired';
  const port = form.port.trim();
  if (port !== '' && (!/^\d+$/.test(port) || Number(port) < 1 || Number(port) > 65535)) errors.port = 'errorPortInvalid';
  return errors;
}

export function validateRaw(raw: string, taken: ReadonlySet<string>): 'errorRawNoHost' | 'errorNameRequired' | 'errorAliasDuplicate' | null {
  const line = splitLines(raw).find(isHostLine);
  if (line === undefined) return 'errorRawNoHost';
  const words = aliasWords(parseLine(line).value);
  if (words.length === 0) return 'errorNameRequired';
  return aliasesClash(words, taken) ? 'errorAliasDuplicate' : null;
}

export const hasRawHostLine = (raw: string) => splitLines(raw).some(isHostLine);
export const hasIdentityFile = (block: string) => splitLines(block).some((l) => parseLine(l).keyword === 'identityfile');
