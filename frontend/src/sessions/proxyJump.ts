// ProxyJump suggestions: the jump-host candidates that fit the last entry of the field.
import type { JumpCandidate } from './tree';

// The alias part of the field's last comma-separated entry, lower-cased: no user, no port.
export function jumpQuery(field: string): string {
  let entry = field.slice(field.lastIndexOf(',') + 1).trim();
  entry = entry.slice(entry.lastIndexOf('@') + 1);
  if (entry.startsWith('[')) {
    const close = entry.indexOf(']');
    entry = close < 0 ? entry.slice(1) : entry.slice(1, close);
  } else if (entry.includes(':')) {
    entry = entry.slice(0, entry.indexOf(':'));
  }
  return entry.toLowerCase();
}

export function jumpSuggestions(field: string, candidates: readonly JumpCandidate[], editedAlias: string | null, selectedFile: string | null): JumpCandidate[] {
  const query = jumpQuery(field);
  const byAlias = new Map<string, JumpCandidate>();
  for (const c of candidates) {
    if (c.name === editedAlias) continue;
    const key = c.name.toLowerCase();
    const had = byAlias.get(key);
    if (!had || (had.sourceFile !== selectedFile && c.sourceFile === selectedFile)) byAlias.set(key, c);
  }
  const score = (c: JumpCandidate) => {
    const name = c.name.toLowerCase();
    const cls = query === '' || name === query ? 0 : name.startsWith(query) ? 1 : 2;
    return 2 * cls + (c.sourceFile === selectedFile ? 0 : 1);
  };
  return [...byAlias.values()]
    .filter((c) => query === '' || c.name.toLowerCase().includes(query))
    .map((c) => ({ c, s: score(c) }))
    .sort((a, b) => a.s - b.s || (a.c.name < b.c.name ? -1 : a.c.name > b.c.name ? 1 : 0))
    .map((x) => x.c);
}

// The field with its last entry replaced by the alias, keeping the entries before it and the user.
export function applyJump(field: string, alias: string): string {
  const comma = field.lastIndexOf(',');
  const before = comma < 0 ? '' : `${field.slice(0, comma)}, `;
  const entry = field.slice(comma + 1).trim();
  const user = entry.includes('@') ? entry.slice(0, entry.lastIndexOf('@') + 1) : '';
  return `${before}${user}${alias}`;
}
