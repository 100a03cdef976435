// The flows that change one entry or a selection of the current directory: new folder, new file,
// rename and delete. Each calls its native command and then brings the tree up to date with as little
// reloading as it can. The dialogs that ask for names live in EntryDialogs.tsx.
import { errorText, invoke } from '../bridge';
import type { FilerPaneApi } from './actions';
import { trimTrailingSeparators } from './paths';
import { nodesFromEntries } from './tree';
import { WORK_CANCELLED } from './transferStore';
import type { FileEntry, FilerTreeNode } from './types';

export type CreateKind = 'mkdir' | 'touch';
export type FlowResult = { ok: true } | { ok: false; error: string };

function sameDir(a: string, b: string, sep: string): boolean {
  const strip = (p: string) => (p.length > 1 && p.endsWith(sep) ? p.slice(0, -1) : p);
  return strip(a) === strip(b);
}

// Makes a folder or an empty file in the target directory. Null when there is no one target
// directory (entries of several folders selected): then nothing is done.
export async function createEntry(pane: FilerPaneApi, kind: CreateKind, name: string): Promise<FlowResult | null> {
  const { model } = pane;
  const dir = model.targetDirectory();
  if (dir === null) return null;
  try {
    await pane.transfers.withBusy(async () => {
      await invoke(kind === 'mkdir' ? 'filer_mkdir' : 'filer_touch', { ...model.target(), path: dir, name });
      if (sameDir(dir, model.snapshot().currentPath, model.separator)) await refreshTopLevel(pane, kind, name);
      else await model.reload();
    });
    return { ok: true };
  } catch (e) {
    return { ok: false, error: errorText(e) };
  }
}

// Lists the current directory again; each node keeps what the old node of its name had, so expanded
// folders stay open. When the listing fails the new entry is put in by itself.
async function refreshTopLevel(pane: FilerPaneApi, kind: CreateKind, name: string): Promise<void> {
  const { model } = pane;
  const { currentPath, sortColumn, ascending, tree } = model.snapshot();
  const old = new Map(tree.map((n) => [n.entry.name, n]));
  try {
    const listing = await invoke('filer_list_dir', { ...model.target(), path: currentPath });
    model.setTree(
      nodesFromEntries(listing.entries, sortColumn, ascending).map((n) => {
        const was = old.get(n.entry.name);
        return was ? { ...n, expanded: was.expanded, children: was.children, loaded: was.loaded } : n;
      }),
    );
  } catch (e) {
    console.error(`Failed to load directory after ${kind}:`, errorText(e));
    const placeholder: FileEntry = { name, is_dir: kind === 'mkdir', is_symlink: false, size: kind === 'mkdir' ? -1 : 0, created: '', modified: '', owner: '', group: '', attributes: '' };
    const entries = [...tree.map((n) => n.entry), placeholder];
    model.setTree(
      nodesFromEntries(entries, sortColumn, ascending).map((n) => {
        const was = old.get(n.entry.name);
        return was && n.entry !== placeholder ? { ...n, children: was.children, loaded: was.loaded } : n;
      }),
    );
  }
}

// Renames one node in its folder; the row keeps its place (the tree is not sorted again). A failed
// listing afterwards is reported like a failed rename, although the entry was renamed.
export async function renameEntry(pane: FilerPaneApi, node: FilerTreeNode, newName: string): Promise<FlowResult> {
  const { model } = pane;
  const sep = model.separator;
  const oldPath = model.nodePath(node);
  const cut = oldPath.lastIndexOf(sep);
  const dir = cut > 0 ? oldPath.slice(0, cut) : cut === 0 ? sep : model.snapshot().currentPath;
  try {
    await pane.transfers.withBusy(async () => {
      await invoke('filer_rename', { ...model.target(), path: dir, oldName: node.entry.name, newName });
      model.clearSelection();
      const listing = await invoke('filer_list_dir', { ...model.target(), path: dir });
      const entry = listing.entries.find((e) => e.name === newName);
      if (!entry) return;
      // A listing that replaced the tree meanwhile leaves no node at the old path: nothing changes.
      const row = model.snapshot().rows.find((r) => r.path === oldPath);
      if (row) model.replace(row.node, { ...row.node, entry });
    });
    return { ok: true };
  } catch (e) {
    return { ok: false, error: errorText(e) };
  }
}

// The selected nodes that a delete removes, in selection order: a node inside a selected folder goes
// with that folder and is not deleted again.
export function deletionRoots(pane: FilerPaneApi): Array<{ node: FilerTreeNode; path: string }> {
  const { model } = pane;
  const sep = model.separator;
  const picked = model.snapshot().selected.map((node) => ({ node, path: model.nodePath(node) }));
  const folders = picked.filter((p) => p.node.entry.is_dir).map((p) => trimTrailingSeparators(p.path, sep) + sep);
  return picked.filter((p) => !folders.some((f) => p.path.startsWith(f)));
}

function withoutNodes(tree: readonly FilerTreeNode[], gone: ReadonlySet<FilerTreeNode>): FilerTreeNode[] {
  return tree.filter((n) => !gone.has(n)).map((n) => (n.children.length === 0 ? n : { ...n, children: withoutNodes(n.children, gone) }));
}

// Deletes the selection one entry after the other. The first failure stops the loop; entries deleted
// before it stay in the tree until the next listing. A cancel is no failure: the listing then shows
// what is left.
export async function deleteSelection(pane: FilerPaneApi): Promise<FlowResult> {
  const { model } = pane;
  const roots = deletionRoots(pane);
  try {
    await pane.transfers.withWork('delete', async () => {
      // The pane is named on every route: a cancel of the pane finds the delete by it.
      for (const r of roots) await invoke('filer_delete', { ...model.target(), paneId: model.paneId, path: r.path });
    });
  } catch (e) {
    const error = errorText(e);
    if (!WORK_CANCELLED.test(error)) return { ok: false, error };
    await model.reload();
    return { ok: true };
  }
  model.setTree(withoutNodes(model.snapshot().tree, new Set(roots.map((r) => r.node))));
  return { ok: true };
}
