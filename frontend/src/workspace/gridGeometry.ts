// The shape of the pane area: how many columns and rows a layout gives, where each pane sits, the
// splitter arithmetic and the pane lists of the "Close ..." entries. Pure functions, no DOM.
import type { LayoutMode } from './types';

export const MIN_COL_PX = 300;
export const MIN_ROW_PX = 180;
export const DEFAULT_TRACKS = 8;
export const DEFAULT_MAX_GRID = 5;

export interface GridGeometry {
  rows: number;
  cols: number;
}

export function defaultTrackSizes(): number[] {
  return new Array<number>(DEFAULT_TRACKS).fill(1);
}

// Whole tracks of `px` pixels that fit `size`; 1 while the size is not known yet, and never below 1.
function fitting(size: number | undefined, px: number): number {
  if (size === undefined || !(size > 0)) return 1;
  return Math.max(1, Math.floor(size / px));
}

export function computeGridGeometry(
  count: number,
  layout: LayoutMode,
  area: { width?: number; height?: number },
  maxGridCols: number,
  maxGridRows: number,
): GridGeometry {
  if (count <= 0) return { rows: 0, cols: 0 };
  if (layout === 'grid-column') {
    const rows = Math.max(1, Math.min(count, maxGridRows, fitting(area.height, MIN_ROW_PX)));
    return { rows, cols: Math.ceil(count / rows) };
  }
  const cols = Math.max(1, Math.min(count, maxGridCols, fitting(area.width, MIN_COL_PX)));
  return { rows: Math.ceil(count / cols), cols };
}

// Row and column (from 0) of the pane at `index`: `grid` fills row by row, `grid-column` column by column.
export function cellPosition(index: number, layout: LayoutMode, g: GridGeometry): { row: number; col: number } {
  if (layout === 'grid-column') return { row: index % g.rows, col: Math.floor(index / g.rows) };
  return { row: Math.floor(index / g.cols), col: index % g.cols };
}

// The first `count` track sizes; tracks past the stored ones (a grid of more than eight) count as 1.
export function visibleTracks(sizes: readonly number[], count: number): number[] {
  const out: number[] = [];
  for (let i = 0; i < count; i++) out.push(sizes[i] !== undefined && sizes[i] > 0 ? sizes[i] : 1);
  return out;
}

export function trackTemplate(sizes: readonly number[], count: number): string {
  return visibleTracks(sizes, count)
    .map((s) => `${s}fr`)
    .join(' ');
}

// Each handle's place as a fraction of the area: the running sum of the visible sizes over their total.
export function splitterPositions(sizes: readonly number[], count: number): number[] {
  const v = visibleTracks(sizes, count);
  const total = v.reduce((a, b) => a + b, 0);
  const out: number[] = [];
  let run = 0;
  for (let i = 0; i < v.length - 1; i++) {
    run += v[i];
    out.push(run / total);
  }
  return out;
}

// Drags handle `h` (between track h and h + 1) by `movedFraction` of the area, starting from
// `startSizes`. The movement times the visible total moves from one track to the other; neither may
// drop below a tenth of that total. Returns the whole size list (stored tracks beyond the visible kept).
export function dragSplitter(startSizes: readonly number[], count: number, h: number, movedFraction: number): number[] {
  const v = visibleTracks(startSizes, count);
  const out = startSizes.slice();
  while (out.length < v.length) out.push(1);
  if (h < 0 || h + 1 >= v.length) return out;
  const total = v.reduce((a, b) => a + b, 0);
  const floor = total / 10;
  const pair = v[h] + v[h + 1];
  let a = v[h] + movedFraction * total;
  a = Math.min(Math.max(a, floor), pair - floor);
  out[h] = a;
  out[h + 1] = pair - a;
  return out;
}

export type CloseKind = 'all' | 'others' | 'left' | 'right' | 'above' | 'below';

// The panes that a "Close ..." entry of the pane menu closes, for the pane at position `p`.
export function closeTargets(
  kind: CloseKind,
  paneIds: readonly number[],
  p: number,
  layout: LayoutMode,
  g: GridGeometry,
): number[] {
  const rowOf = (i: number) => (layout === 'grid' || layout === 'grid-column' ? cellPosition(i, layout, g).row : 0);
  const pick = (keep: (i: number) => boolean) => paneIds.filter((_, i) => keep(i));
  switch (kind) {
    case 'all':
      return paneIds.slice();
    case 'others':
      return pick((i) => i !== p);
    case 'left':
      return pick((i) => i < p);
    case 'right':
      return pick((i) => i > p);
    case 'above':
      return layout === 'tab' ? [] : pick((i) => rowOf(i) < rowOf(p));
    case 'below':
      return layout === 'tab' ? [] : pick((i) => rowOf(i) > rowOf(p));
  }
}
