// What a file pane tells the assistant about itself.
import type { VisibleRow } from './tree';
import type { FilerLlmContext, FilerLlmNode, FilerPaneType, FilerTreeNode } from './types';

function llmNode(node: FilerTreeNode, path: string, depth: number): FilerLlmNode {
  const e = node.entry;
  return {
    name: e.name,
    path,
    kind: e.is_dir ? 'directory' : 'file',
    isDir: e.is_dir,
    isSymlink: e.is_symlink,
    depth,
    expanded: node.expanded,
    loaded: node.loaded,
    size: e.size,
    created: e.created,
    modified: e.modified,
    owner: e.owner,
    group: e.group,
    attributes: e.attributes,
  };
}

export function buildLlmContext(
  pane: { paneType: FilerPaneType; shellType: string; host: string | null; currentPath: string },
  rows: readonly VisibleRow[],
  selected: readonly FilerTreeNode[],
  pathOf: (node: FilerTreeNode) => string,
): FilerLlmContext {
  const visibleNodes = rows.map((r) => llmNode(r.node, r.path, r.depth));
  const selectedPaths = selected.map(pathOf);
  return {
    paneType: pane.paneType,
    currentPath: pane.currentPath,
    shellType: pane.shellType,
    host: pane.host,
    entries: visibleNodes.filter((n) => n.depth === 0),
    visibleNodes,
    selectedNodes: selected.map((n, i) => llmNode(n, selectedPaths[i], 0)),
    selectedPaths,
  };
}
