// The session tree: folders and hosts built from get_session_hosts, the local shells, and the ids
// that keep a row's expanded state across reloads.
import type { ProxyJumpHost, SshHostEntry } from './commands';

export const REMOTE_ROOT = 'f-my-servers';
export const LOCAL_ROOT = 'f-local';

export type ShellType = 'cmd' | 'powershell' | 'wsl' | 'bash' | 'zsh';

export interface FolderItem {
  type: 'folder';
  id: string;
  parentId: string | null;
  name: string;
  sourceFile: string | null; // the folder's own config file; null for the roots
  parentSourceFile: string | null; // the file that includes it; null at the top level
  order?: number;
}

export interface HostItem {
  type: 'ssh';
  id: string;
  parentId: string;
  name: string; // the alias
  displayName: string | null;
  host: string;
  user: string | null;
  sourceFile: string | null;
  rawBlock: string;
  linkedAliases: string[] | null;
  order: number; // the line of its own Host line in its file; edits send it back to name the block
}

export interface ShellItem {
  type: ShellType;
  id: string;
  parentId: typeof LOCAL_ROOT;
  name: string;
}

export type TreeItem = FolderItem | HostItem | ShellItem;

export interface JumpCandidate {
  name: string;
  sourceFile: string | null;
}

// 32-bit FNV-1a over the UTF-16 code units, written in base 36.
export function fnv1a(text: string): string {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash.toString(36);
}

export function folderId(groupPath: string): string {
  return `fg-${fnv1a(`group:${groupPath}`)}`;
}

export function hostId(alias: string, host: string, group: string | null): string {
  return `sh-${fnv1a(`${alias}:${host}:${group ?? ''}`)}`;
}

const SHELLS: Record<string, ShellItem[]> = {
  windows: [
    { type: 'cmd', id: 'c1', parentId: LOCAL_ROOT, name: 'cmd' },
    { type: 'powershell', id: 'p1', parentId: LOCAL_ROOT, name: 'PowerShell' },
    { type: 'wsl', id: 'w1', parentId: LOCAL_ROOT, name: 'WSL' },
  ],
  macos: [{ type: 'zsh', id: 'z1', parentId: LOCAL_ROOT, name: 'zsh' }],
  linux: [{ type: 'bash', id: 'b1', parentId: LOCAL_ROOT, name: 'bash' }],
};

export function localShells(platform: string): ShellItem[] {
  return SHELLS[platform] ?? [];
}

export const remoteRoot = (): FolderItem => ({ type: 'folder', id: REMOTE_ROOT, parentId: null, name: 'My Servers', sourceFile: null, parentSourceFile: null });
export const localRoot = (): FolderItem => ({ type: 'folder', id: LOCAL_ROOT, parentId: null, name: 'Local', sourceFile: null, parentSourceFile: null });

export function separatorOf(platform: string): string {
  return platform === 'windows' ? '\\' : '/';
}

// The text before ".ssh" in the first file that lies under a .ssh directory, or null.
export function basePathOf(entries: readonly SshHostEntry[]): string | null {
  const first = entries.find((e) => e.source_file?.includes('.ssh'));
  return first?.source_file ? first.source_file.slice(0, first.source_file.indexOf('.ssh')) : null;
}

// Two entries may give the same id (one alias, host and folder in two files); the later one gets a
// suffix so that every row stays addressable.
function uniqueId(id: string, taken: Set<string>): string {
  let out = id;
  for (let n = 2; taken.has(out); n++) out = `${id}~${n}`;
  taken.add(out);
  return out;
}

// The items of the tree: the remote root, its folders and hosts in line order, the local root and
// the platform's shells.
export function buildTree(entries: readonly SshHostEntry[], platform: string): TreeItem[] {
  const sep = separatorOf(platform);
  const base = basePathOf(entries);
  const folders = new Map<string, FolderItem>();
  const hosts: HostItem[] = [];
  const taken = new Set<string>([REMOTE_ROOT, LOCAL_ROOT]);
  const entryOf = new Map<FolderItem | HostItem, number>();
  for (const [index, e] of entries.entries()) {
    let parent = null as FolderItem | null;
    if (e.group) {
      const parts = e.group.split('/').filter((p) => p !== '');
      for (let i = 0; i < parts.length; i++) {
        const path = parts.slice(0, i + 1).join('/');
        let folder = folders.get(path);
        if (!folder) {
          folder = {
            type: 'folder',
            id: folderId(path),
            parentId: parent?.id ?? REMOTE_ROOT,
            name: parts[i],
            sourceFile: base === null ? null : `${base}.ssh${sep}${path.split('/').join(sep)}${sep}config`,
            parentSourceFile: parent?.sourceFile ?? null,
            order: e.position,
          };
          taken.add(folder.id);
          folders.set(path, folder);
          entryOf.set(folder, index);
        }
        parent = folder;
      }
    }
    if (e.name === '' || e.host === '') continue;
    const item: HostItem = {
      type: 'ssh',
      id: uniqueId(hostId(e.name, e.host, e.group), taken),
      parentId: parent?.id ?? REMOTE_ROOT,
      name: e.name,
      displayName: e.display_name,
      host: e.host,
      user: e.user,
      sourceFile: e.source_file,
      rawBlock: e.raw_block,
      linkedAliases: e.linked_aliases,
      order: e.position,
    };
    hosts.push(item);
    entryOf.set(item, index);
  }
  const rootFile = base === null ? null : `${base}.ssh${sep}config`;
  return [remoteRoot(), ...arrange([...folders.values(), ...hosts], entryOf, rootFile), localRoot(), ...localShells(platform)];
}

// The children of one parent in line order. A position counts lines within one file, and one parent
// can show the entries of several (~/.ssh/config beside the hosts of a file it includes from outside
// ~/.ssh), so the entries of each file are sorted by their lines among the places that file's
// entries take in the answer's order, which is ssh's reading order: an included file's hosts stand
// where its Include line stands.
function arrange(config: Array<FolderItem | HostItem>, entryOf: Map<FolderItem | HostItem, number>, rootFile: string | null): Array<FolderItem | HostItem> {
  const rank = (i: FolderItem | HostItem) => i.order ?? Number.POSITIVE_INFINITY;
  const read = [...config].sort((a, b) => entryOf.get(a)! - entryOf.get(b)!);
  const groupOf = new Map(read.map((i) => [i, JSON.stringify([i.parentId, holdingFile(i, rootFile) ?? i.id])]));
  const sorted = new Map<string, Array<FolderItem | HostItem>>();
  for (const i of read) {
    const list = sorted.get(groupOf.get(i)!);
    if (list) list.push(i);
    else sorted.set(groupOf.get(i)!, [i]);
  }
  for (const list of sorted.values()) list.sort((a, b) => rank(a) - rank(b));
  const used = new Map<string, number>();
  return read.map((i) => {
    const group = groupOf.get(i)!;
    const n = used.get(group) ?? 0;
    used.set(group, n + 1);
    return sorted.get(group)![n];
  });
}

// The file that holds the item's own line, a host's Host line or a folder's Include line, as a key
// ('' for ~/.ssh/config, `rootFile` being its path); undefined for an item no file can be named for.
export function holdingFile(item: TreeItem, rootFile: string | null): string | undefined {
  const key = (file: string | null) => (file === null || file === rootFile ? '' : file);
  if (item.type === 'ssh') return item.sourceFile === null ? undefined : key(item.sourceFile);
  if (isConfigItem(item)) return key(item.parentSourceFile);
  return undefined;
}

// Aliases that occur more than once across the whole tree, sorted.
export function duplicateAliases(entries: readonly SshHostEntry[]): string[] {
  const count = new Map<string, number>();
  for (const e of entries) if (e.name !== '') count.set(e.name, (count.get(e.name) ?? 0) + 1);
  return [...count].filter(([, n]) => n > 1).map(([a]) => a).sort();
}

// Jump hosts the host dialog suggests: every alias under ~/.ssh, or the tree's own when that walk
// found none.
export function jumpCandidates(entries: readonly SshHostEntry[], jumps: readonly ProxyJumpHost[]): JumpCandidate[] {
  if (jumps.length > 0) return jumps.map((j) => ({ name: j.name, sourceFile: j.source_file }));
  return entries.filter((e) => e.name !== '').map((e) => ({ name: e.name, sourceFile: e.source_file }));
}

export const isHost = (i: TreeItem): i is HostItem => i.type === 'ssh';
export const isConfigItem = (i: TreeItem): i is FolderItem | HostItem =>
  (i.type === 'folder' && i.id !== REMOTE_ROOT && i.id !== LOCAL_ROOT) || i.type === 'ssh';

// The folder names from the top down to the item's parent (the roots left out).
export function folderPath(items: readonly TreeItem[], item: TreeItem): FolderItem[] {
  const byId = new Map(items.map((i) => [i.id, i]));
  const out: FolderItem[] = [];
  let at = item.parentId ? byId.get(item.parentId) : undefined;
  while (at && at.type === 'folder' && at.id !== REMOTE_ROOT && at.id !== LOCAL_ROOT) {
    out.unshift(at);
    at = at.parentId ? byId.get(at.parentId) : undefined;
  }
  return out;
}

// Every folder below the remote root, depth first in tree order, with its depth (1 = top level).
export function foldersDepthFirst(items: readonly TreeItem[]): Array<{ folder: FolderItem; level: number }> {
  const out: Array<{ folder: FolderItem; level: number }> = [];
  const walk = (parentId: string, level: number) => {
    for (const f of items) {
      if (f.type !== 'folder' || f.parentId !== parentId) continue;
      out.push({ folder: f, level });
      walk(f.id, level + 1);
    }
  };
  walk(REMOTE_ROOT, 1);
  return out;
}

export function descendantIds(items: readonly TreeItem[], id: string): Set<string> {
  const out = new Set<string>([id]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const i of items) {
      if (i.parentId && out.has(i.parentId) && !out.has(i.id)) {
        out.add(i.id);
        grew = true;
      }
    }
  }
  return out;
}
