// The reorder mode's working copy: moves among siblings, and the calls that save the new order.
// One parent of the tree can show the entries of several files (~/.ssh/config beside the hosts of a
// file it includes from elsewhere), so the order is saved file by file: each file gets the entries
// it holds, in their new relative order. A move can only trade places between entries of one file;
// the tree offers no other.
import type { SessionOrderItem } from './commands';
import { holdingFile, isConfigItem, type TreeItem } from './tree';

export const canDrag = (item: TreeItem) => isConfigItem(item);

// Whether `item` may be dropped beside `target`: siblings in the tree whose lines one file holds.
export function canDropBeside(item: TreeItem, target: TreeItem, rootFile: string | null): boolean {
  if (item.id === target.id || item.parentId !== target.parentId || !canDrag(item) || !canDrag(target)) return false;
  const file = holdingFile(item, rootFile);
  return file !== undefined && file === holdingFile(target, rootFile);
}

// Moves `id` before or after `target` when the two may trade places; otherwise nothing changes.
export function moveItem(items: readonly TreeItem[], id: string, target: string, after: boolean, rootFile: string | null): readonly TreeItem[] {
  const item = items.find((i) => i.id === id);
  const at = items.find((i) => i.id === target);
  if (!item || !at || !canDropBeside(item, at, rootFile)) return items;
  const out = items.filter((i) => i.id !== id);
  const where = out.indexOf(at) + (after ? 1 : 0);
  out.splice(where, 0, item);
  return out;
}

// One step up (-1) or down (+1) among the siblings of the item's own file.
export function stepItem(items: readonly TreeItem[], id: string, step: -1 | 1, rootFile: string | null): readonly TreeItem[] {
  const item = items.find((i) => i.id === id);
  if (!item) return items;
  const siblings = items.filter((i) => i.id === id || canDropBeside(item, i, rootFile));
  const k = siblings.indexOf(item) + step;
  if (k < 0 || k >= siblings.length) return items;
  return moveItem(items, id, siblings[k].id, step > 0, rootFile);
}

export interface ReorderCall {
  parent_source_file: string | null;
  items: SessionOrderItem[];
}

// One call per file that holds folders or hosts of the tree, in the order the files first occur,
// each with that file's entries in their order.
export function reorderCalls(items: readonly TreeItem[], rootFile: string | null): ReorderCall[] {
  const calls = new Map<string, ReorderCall>();
  for (const item of items) {
    if (!isConfigItem(item)) continue;
    const file = holdingFile(item, rootFile);
    if (file === undefined) continue;
    let call = calls.get(file);
    if (!call) calls.set(file, (call = { parent_source_file: file === '' ? null : file, items: [] }));
    call.items.push(item.type === 'folder' ? { type: 'folder', source_file: item.sourceFile ?? '' } : { type: 'host', name: item.name });
  }
  return [...calls.values()];
}

// The calls of `after` whose file's order differs from `before`: a file whose entries kept their
// order is not sent, so it is not written, and one that cannot be written (a folder read through
// "Include dir/*" has no config of its own) does not stop the save of an order beside it.
export function changedReorderCalls(before: readonly TreeItem[], after: readonly TreeItem[], rootFile: string | null): ReorderCall[] {
  const old = new Map(reorderCalls(before, rootFile).map((c) => [c.parent_source_file, JSON.stringify(c.items)]));
  return reorderCalls(after, rootFile).filter((c) => old.get(c.parent_source_file) !== JSON.stringify(c.items));
}
