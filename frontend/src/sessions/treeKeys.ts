// The keys of the session tree (an ARIA tree of flat rows): what a key-down asks the panel to do.
import { isConfigItem, type TreeItem } from './tree';
import type { Row } from './view';

export type TreeCommand =
  | { kind: 'focus'; id: string }
  | { kind: 'toggle'; id: string; open: boolean }
  | { kind: 'activate'; item: TreeItem } // Enter: open a terminal, or open or close a folder
  | { kind: 'edit'; item: TreeItem }
  | { kind: 'delete'; item: TreeItem }
  | { kind: 'menu'; item: TreeItem }
  | { kind: 'move'; id: string; step: -1 | 1 }
  | { kind: 'cancelReorder' };

export interface KeyLike {
  key: string;
  altKey: boolean;
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
}

export function treeKey(e: KeyLike, rows: readonly Row[], focusedId: string, reordering: boolean): TreeCommand | null {
  const at = rows.findIndex((r) => r.item.id === focusedId);
  const row = rows[at];
  if (!row) return rows.length > 0 ? { kind: 'focus', id: rows[0].item.id } : null;
  const { item } = row;
  if (reordering) {
    if (e.altKey && (e.key === 'ArrowUp' || e.key === 'ArrowDown')) return isConfigItem(item) ? { kind: 'move', id: item.id, step: e.key === 'ArrowUp' ? -1 : 1 } : null;
    if (e.key === 'Escape') return { kind: 'cancelReorder' };
  }
  if (e.altKey || e.ctrlKey || e.metaKey) return null;
  switch (e.key) {
    case 'ArrowDown':
      return at + 1 < rows.length ? { kind: 'focus', id: rows[at + 1].item.id } : null;
    case 'ArrowUp':
      return at > 0 ? { kind: 'focus', id: rows[at - 1].item.id } : null;
    case 'Home':
      return { kind: 'focus', id: rows[0].item.id };
    case 'End':
      return { kind: 'focus', id: rows[rows.length - 1].item.id };
    case 'ArrowRight':
      if (item.type !== 'folder') return null;
      if (!row.expanded) return { kind: 'toggle', id: item.id, open: true };
      return rows[at + 1]?.item.parentId === item.id ? { kind: 'focus', id: rows[at + 1].item.id } : null;
    case 'ArrowLeft':
      if (item.type === 'folder' && row.expanded) return { kind: 'toggle', id: item.id, open: false };
      return item.parentId ? { kind: 'focus', id: item.parentId } : null;
    case 'Enter':
      return reordering ? null : { kind: 'activate', item };
    case 'F2':
      return !reordering && isConfigItem(item) ? { kind: 'edit', item } : null;
    case 'Delete':
      return !reordering && isConfigItem(item) ? { kind: 'delete', item } : null;
    case 'ContextMenu':
      return reordering ? null : { kind: 'menu', item };
    case 'F10':
      return e.shiftKey && !reordering ? { kind: 'menu', item } : null;
    default:
      return null;
  }
}

// Type-ahead: the next row (after the focused one, wrapping) whose label starts with the typed text.
// While more letters follow, the focused row itself may still match; one letter typed again and
// again steps through the rows that start with it.
export function findByPrefix(rows: readonly Row[], focusedId: string, typed: string, label: (i: TreeItem) => string): string | null {
  const at = Math.max(0, rows.findIndex((r) => r.item.id === focusedId));
  const q = (/^(.)\1+$/su.test(typed) ? typed[0] : typed).toLowerCase();
  const from = q.length > 1 ? at : at + 1;
  for (let n = 0; n < rows.length; n++) {
    const r = rows[(from + n) % rows.length];
    if (label(r.item).toLowerCase().startsWith(q)) return r.item.id;
  }
  return null;
}
