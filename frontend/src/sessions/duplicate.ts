// A copy of a host under the next free numbered name: web gives web-2, web-3 gives web-4.
import { splitLines } from './hostBlock';
import type { HostItem } from './tree';

const escape = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

export function nextName(name: string, existing: readonly string[]): string {
  const m = /^(.*?)-?(\d+)$/.exec(name);
  const base = m && m[1] !== '' ? m[1] : name;
  const numbered = new RegExp(`^${escape(base)}-?(\\d+)$`);
  let highest = 1;
  for (const e of existing) {
    const n = e === base ? 1 : Number(numbered.exec(e)?.[1] ?? 0);
    if (n > highest) highest = n;
  }
  return `${base}-${Math.max(highest + 1, 2)}`;
}

// The block of the copy: the first Host line names only the new alias; a display name, when the
// host has one, is numbered the same way.
export function duplicateBlock(host: HostItem, aliases: readonly string[], displayNames: readonly string[]): { alias: string; block: string } {
  const alias = nextName(host.name, aliases);
  const lines = splitLines(host.rawBlock.trim() ? host.rawBlock : `Host ${host.name}\n    HostName ${host.host}\n`);
  const at = lines.findIndex((l) => /^\s*host\s/i.test(l));
  if (at >= 0) {
    const m = /^(\s*\S+)/.exec(lines[at])!;
    lines[at] = `${m[1]} ${alias}`;
    if (host.displayName) {
      const name = nextName(host.displayName, displayNames);
      if (at > 0 && lines[at - 1].trimStart().startsWith('#')) lines[at - 1] = `${/^\s*/.exec(lines[at - 1])![0]}# ${name}`;
      else lines.splice(at, 0, `# ${name}`);
    }
  }
  return { alias, block: `${lines.join('\n')}\n` };
}
