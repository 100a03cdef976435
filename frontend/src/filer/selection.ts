// Selection by mouse and keys, on the visible rows. The selection keeps the order in which nodes were
// added; its first node is the cursor. A range lists its far end first, so the cursor follows the
// row the user moved to and Shift+Arrow keeps extending or shrinking the range.
import type { FilerTreeNode } from './types';

export interface Selection {
  selected: FilerTreeNode[];
  anchor: FilerTreeNode | null;
}

export interface Modifiers {
  shift?: boolean;
  ctrl?: boolean;
}

function range(rows: readonly FilerTreeNode[], from: number, to: number): FilerTreeNode[] {
  const out: FilerTreeNode[] = [];
  const step = from <= to ? -1 : 1;
  for (let i = to; ; i += step) {
    out.push(rows[i]);
    if (i === from) break;
  }
  return out;
}

function toggled(selected: readonly FilerTreeNode[], node: FilerTreeNode): FilerTreeNode[] {
  return selected.includes(node) ? selected.filter((n) => n !== node) : [...selected, node];
}

export function clickSelect(rows: readonly FilerTreeNode[], sel: Selection, node: FilerTreeNode, mods: Modifiers): Selection {
  if (mods.shift) {
    const to = rows.indexOf(node);
    if (to < 0) return sel;
    if (sel.anchor) {
      const from = rows.indexOf(sel.anchor);
      if (from < 0) return sel;
      return { selected: range(rows, from, to), anchor: sel.anchor };
    }
    let start = sel.selected.length === 0 ? node : sel.selected[0];
    if (rows.indexOf(start) < 0) start = rows[0];
    return { selected: range(rows, rows.indexOf(start), to), anchor: start };
  }
  if (mods.ctrl) return { selected: toggled(sel.selected, node), anchor: node };
  return { selected: [node], anchor: node };
}

// A right-click keeps a selection that holds the row, else selects the row alone.
export function contextSelect(sel: Selection, node: FilerTreeNode): Selection {
  return sel.selected.includes(node) ? sel : { selected: [node], anchor: node };
}

export function arrowSelect(rows: readonly FilerTreeNode[], sel: Selection, down: boolean, mods: Modifiers): Selection {
  if (rows.length === 0) return sel;
  if (!sel.selected.some((n) => rows.includes(n))) return { selected: [rows[0]], anchor: rows[0] };
  const cursor = rows.indexOf(sel.selected[0]);
  if (cursor < 0) return sel;
  const to = cursor + (down ? 1 : -1);
  if (to < 0 || to >= rows.length) return sel;
  const target = rows[to];
  if (mods.shift) {
    const anchorAt = sel.anchor ? rows.indexOf(sel.anchor) : -1;
    if (sel.anchor && anchorAt >= 0) return { selected: range(rows, anchorAt, to), anchor: sel.anchor };
    return { selected: [target, rows[cursor]], anchor: rows[cursor] };
  }
  if (mods.ctrl) return { selected: toggled(sel.selected, target), anchor: sel.anchor };
  return { selected: [target], anchor: target };
}
