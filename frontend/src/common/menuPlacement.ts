// Where a context menu and its submenu go so that they stay inside the window. The menu assumes
// widths of 200 px (menu) and 150 px (submenu), whatever it draws.

const MENU_WIDTH = 200;
const SUBMENU_WIDTH = 150;
const ROW_HEIGHT = 24;
const SEPARATOR_HEIGHT = 9;
const PADDING = 8;

export interface Point {
  x: number;
  y: number;
}
export interface Viewport {
  width: number;
  height: number;
}
export interface RowBox {
  top: number;
  right: number;
  height: number;
}

export function estimateMenuHeight(items: ReadonlyArray<{ type?: string }>): number {
  return items.reduce((h, it) => h + (it.type === 'separator' ? SEPARATOR_HEIGHT : ROW_HEIGHT), PADDING);
}

// The top-left corner for a menu of the given height opened at `at`. Used for the first drawing with
// the estimated height and, one frame later, with the measured one (`keep` is the first place: the
// correction moves only on the axis that overflows).
export function placeMenu(at: Point, height: number, view: Viewport, keep?: Point): Point {
  const base = keep ?? at;
  const top = at.y + height > view.height ? Math.max(0, view.height - height) : base.y;
  const left = at.x + MENU_WIDTH > view.width ? Math.max(0, view.width - MENU_WIDTH) : base.x;
  return { x: left, y: top };
}

// Beside its row, 2 px right of it; opening upwards when it would leave the window at the bottom.
export function placeSubmenu(row: RowBox, estimatedHeight: number, view: Viewport): Point {
  let top = row.top;
  if (row.top + estimatedHeight > view.height) top = Math.max(0, row.top - estimatedHeight + row.height);
  let left = row.right + 2;
  if (left + SUBMENU_WIDTH > view.width) left -= left + SUBMENU_WIDTH - view.width;
  return { x: left, y: top };
}
