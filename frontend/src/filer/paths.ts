// Path rules of the file pane. This platform has no Windows shells, so every pane joins with "/".
import type { FilerPaneType, FilerTreeNode } from './types';

export const FILER_SEPARATOR = '/';

export function filerPathSeparator(_paneType: FilerPaneType, _shellType: string | undefined): string {
  return FILER_SEPARATOR;
}

export function trimTrailingSeparators(path: string, separator: string): string {
  let end = path.length;
  while (end > 0 && path[end - 1] === separator) end--;
  return path.slice(0, end);
}

// A child row's path: joined with "\" when its folder's path holds one (a path a backend gave in
// that form), else with "/".
export function childPath(folderPath: string, name: string): string {
  return `${folderPath}${folderPath.includes('\\') ? '\\' : '/'}${name}`;
}

export function normalizePosixPath(path: string): string {
  const out: string[] = [];
  for (const seg of path.split('/')) {
    if (seg === '' || seg === '.') continue;
    if (seg === '..') out.pop();
    else out.push(seg);
  }
  return `/${out.join('/')}`;
}

// The path of the node at `trail` (indices from the top level down) below the directory `base`.
export function pathOfTrail(base: string, names: readonly string[], separator: string): string {
  let path = trimTrailingSeparators(base, separator);
  names.forEach((name, i) => {
    path = i === 0 ? `${path}${separator}${name}` : childPath(path, name);
  });
  return path;
}

// The names from the top level down to `node`, or null when the node is not in the tree.
export function trailOf(tree: readonly FilerTreeNode[], node: FilerTreeNode): string[] | null {
  for (const top of tree) {
    if (top === node) return [top.entry.name];
    const below = trailOf(top.children, node);
    if (below) return [top.entry.name, ...below];
  }
  return null;
}

export function nodePath(base: string, tree: readonly FilerTreeNode[], node: FilerTreeNode, separator: string): string {
  const trail = trailOf(tree, node);
  return trail ? pathOfTrail(base, trail, separator) : base;
}

// "↑" and Backspace. Only the POSIX rules apply here: a local pane normalises, an SFTP pane keeps the
// pieces as they are (so "~" gives "/").
export function parentDirectory(path: string, paneType: FilerPaneType): string {
  const pieces = path.split('/').filter((p) => p !== '');
  if (pieces.length === 0) return path;
  const rest = `/${pieces.slice(0, -1).join('/')}`;
  return paneType === 'LocalFiler' ? normalizePosixPath(rest) : rest;
}

// The directory that receives new entries and uploads, or null when the selection spans folders.
export function targetDirectory(currentPath: string, selected: ReadonlyArray<{ path: string; isDir: boolean }>, separator: string): string | null {
  if (selected.length === 0) return currentPath;
  if (selected.length === 1 && selected[0].isDir) return selected[0].path;
  const parents = new Set(selected.map((s) => s.path.slice(0, Math.max(0, s.path.lastIndexOf(separator)))));
  return parents.size === 1 ? [...parents][0] : null;
}
