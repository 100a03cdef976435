// The reorder mode's working copy: moves among siblings, and the calls that save the new order.
import type { SessionOrderItem } from './commands';
import { isConfigItem, REMOTE_ROOT, type TreeItem } from './tree';

export const canDrag = (item: TreeItem) => isConfigItem(item);

// Moves `id` before or after `target` when both have the same parent; otherwise nothing changes.
export function moveItem(items: readonly TreeItem[], id: string, target: string, after: boolean): readonly TreeItem[] {
  if (id === target) return items;
  const item = items.find((i) => i.id === id);
  const at = items.find((i) => i.id === target);
  if (!item || !at || !canDrag(item) || item.parentId !== at.parentId) return items;
  const out = items.filter((i) => i.id !== id);
  const where = out.indexOf(at) + (after ? 1 : 0);
  out.splice(where, 0, item);
  return out;
}

// One step up (-1) or down (+1) among the item's siblings.
export function stepItem(items: readonly TreeItem[], id: string, step: -1 | 1): readonly TreeItem[] {
  const item = items.find((i) => i.id === id);
  if (!item) return items;
  const siblings = items.filter((i) => i.parentId === item.parentId && canDrag(i));
  const k = siblings.indexOf(item) + step;
  if (k < 0 || k >= siblings.length) return items;
  return moveItem(items, id, siblings[k].id, step > 0);
}

export interface ReorderCall {
  parent_source_file: string | null;
  items: SessionOrderItem[];
}

// One call per parent that holds folders or hosts, in the order the parents first occur.
export function reorderCalls(items: readonly TreeItem[]): ReorderCall[] {
  const byId = new Map(items.map((i) => [i.id, i]));
  const calls = new Map<string, ReorderCall>();
  for (const item of items) {
    if (!isConfigItem(item) || item.parentId === null) continue;
    let call = calls.get(item.parentId);
    if (!call) {
      const parent = byId.get(item.parentId);
      const file = parent && parent.type === 'folder' && parent.id !== REMOTE_ROOT ? parent.sourceFile : null;
      calls.set(item.parentId, (call = { parent_source_file: file, items: [] }));
    }
    call.items.push(item.type === 'folder' ? { type: 'folder', source_file: item.sourceFile ?? '' } : { type: 'host', name: item.name });
  }
  return [...calls.values()];
}

// The calls of `after` whose parent's order differs from `before`: a parent whose children kept their
// order is not sent, so a folder that cannot be written (one read through "Include dir/*", which has
// no config of its own) does not stop the save of an order beside it.
export function changedReorderCalls(before: readonly TreeItem[], after: readonly TreeItem[]): ReorderCall[] {
  const old = new Map(reorderCalls(before).map((c) => [c.parent_source_file, JSON.stringify(c.items)]));
  return reorderCalls(after).filter((c) => old.get(c.parent_source_file) !== JSON.stringify(c.items));
}
