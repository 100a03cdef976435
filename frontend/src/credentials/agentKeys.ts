// The agent dialog's rules, apart from React: row ids, the filter, and the settings lists of the
// built-in agent. Key paths compare exactly: on this system two names that differ only in case are
// two files, and switching one must not switch or remove the other.
import type { AgentKey } from './commands';

export function rowId(k: AgentKey): string {
  return [k.fingerprint, k.display, k.key_path ?? ''].join(':');
}

export function filterKeys(keys: AgentKey[], query: string): AgentKey[] {
  const q = query.trim().toLowerCase();
  if (q === '') return keys;
  const has = (text: string | null) => (text ?? '').toLowerCase().includes(q);
  return keys.filter(
    (k) =>
      has(k.display) ||
      has(k.key_path) ||
      has(k.config_key_path) ||
      k.config_hosts.some(has) ||
      (q.startsWith('sha') && k.fingerprint.toLowerCase().includes(q)),
  );
}

// The path a switch acts on: the file, else the config's name for it.
export function switchPath(k: AgentKey): string | null {
  return k.key_path ?? k.config_key_path;
}

export function inList(list: readonly string[], k: AgentKey): boolean {
  return k.key_path !== null && list.includes(k.key_path);
}

// The list with `path` taken out, and appended again when the switch was turned on.
export function switched(list: readonly string[], path: string, on: boolean): string[] {
  const rest = list.filter((p) => p !== path);
  return on ? [...rest, path] : rest;
}
