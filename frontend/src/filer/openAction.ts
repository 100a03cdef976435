// Opening a row: a folder is navigated into; a file goes to the open-file flow once one is set.
import { registerFilerAction, type FilerPaneApi } from './actions';
import type { FilerTreeNode } from './types';

type FileOpener = (pane: FilerPaneApi, node: FilerTreeNode) => unknown;
let fileOpener: FileOpener | null = null;

// The open-file flow plugs in here.
export function setFileOpener(fn: FileOpener | null): void {
  fileOpener = fn;
}

export function openNode(pane: FilerPaneApi, node: FilerTreeNode): unknown {
  if (node.entry.is_dir) return pane.model.navigate(pane.model.nodePath(node));
  return fileOpener?.(pane, node);
}

registerFilerAction({
  id: 'open',
  label: 'fileContextMenu.open',
  inMenu: (ctx) => ctx.row !== null && (ctx.row.entry.is_dir || fileOpener !== null),
  run: (ctx) => (ctx.row ? openNode(ctx.pane, ctx.row) : undefined),
});
