// The tree of a file pane as data: building nodes from a listing, the visible rows with their paths,
// and replacing one node without touching the others.
import { childPath, trimTrailingSeparators } from './paths';
import { sortFilerEntries } from './sort';
import type { FileEntry, FilerTreeNode } from './types';

export interface VisibleRow {
  node: FilerTreeNode;
  depth: number;
  path: string;
}

export function nodesFromEntries(entries: readonly FileEntry[], column: number, ascending: boolean): FilerTreeNode[] {
  return sortFilerEntries(entries, column, ascending).map((entry) => ({ entry, expanded: false, children: [], loaded: false }));
}

// Every top-level node followed, depth first, by the children of each expanded folder.
export function visibleRows(base: string, tree: readonly FilerTreeNode[], separator: string): VisibleRow[] {
  const out: VisibleRow[] = [];
  const root = trimTrailingSeparators(base, separator);
  const walk = (nodes: readonly FilerTreeNode[], parent: string | null, depth: number) => {
    for (const node of nodes) {
      const path = parent === null ? `${root}${separator}${node.entry.name}` : childPath(parent, node.entry.name);
      out.push({ node, depth, path });
      if (node.expanded) walk(node.children, path, depth + 1);
    }
  };
  walk(tree, null, 0);
  return out;
}

// The tree with `target` replaced by `next` (the same tree when the node is not in it).
export function replaceNode(tree: readonly FilerTreeNode[], target: FilerTreeNode, next: FilerTreeNode): FilerTreeNode[] {
  let changed = false;
  const out = tree.map((n) => {
    if (n === target) {
      changed = true;
      return next;
    }
    if (n.children.length === 0) return n;
    const children = replaceNode(n.children, target, next);
    if (children === n.children) return n;
    changed = true;
    return { ...n, children };
  });
  return changed ? out : (tree as FilerTreeNode[]);
}
