// The size a restored pane's terminal roughly gets, before any view is laid out: the window's inner
// area shared by the grid of the session's layout, in cells of the terminal font as a canvas measures
// them. The program starts at this size; the view's first fit reports the real one.
import type { GridGeometry } from './gridGeometry';
import type { TerminalLook } from './terminalLook';

export interface CellSize {
  width: number;
  height: number;
}

export interface PaneSize {
  cols: number;
  rows: number;
}

export const FALLBACK_PANE_SIZE: PaneSize = { cols: 80, rows: 24 };

// The area of one pane: the window's inner area shared by the grid the layout will give it.
export function estimatePaneSize(area: CellSize, cell: CellSize | null, grid: GridGeometry): PaneSize {
  if (!cell || !(cell.width > 0) || !(cell.height > 0) || !(area.width > 0) || !(area.height > 0)) return FALLBACK_PANE_SIZE;
  return {
    cols: Math.max(2, Math.floor(area.width / Math.max(1, grid.cols) / cell.width)),
    rows: Math.max(1, Math.floor(area.height / Math.max(1, grid.rows) / cell.height)),
  };
}

// One cell of the terminal font, as xterm measures it; null where the page cannot measure text.
export function measureCell(look: Pick<TerminalLook, 'fontSize' | 'fontFamily'>): CellSize | null {
  if (typeof document === 'undefined') return null;
  const ctx = document.createElement('canvas').getContext('2d');
  if (!ctx) return null;
  ctx.font = `${look.fontSize}px ${look.fontFamily}`;
  const m = ctx.measureText('W');
  const height = m.fontBoundingBoxAscent + m.fontBoundingBoxDescent;
  return { width: m.width, height: Number.isFinite(height) && height > 0 ? Math.ceil(height) : Math.ceil(look.fontSize * 1.2) };
}
