import { describe, expect, it } from 'vitest';
import { estimatePaneSize, FALLBACK_PANE_SIZE } from './sizeEstimate';

describe('estimatePaneSize', () => {
  const area = { width: 1000, height: 600 };
  const cell = { width: 10, height: 20 };
  it.each([
    ['one cell takes the whole area', { rows: 1, cols: 1 }, { cols: 100, rows: 30 }],
    ['a grid shares it', { rows: 2, cols: 3 }, { cols: 33, rows: 15 }],
    ['an empty grid counts as one cell', { rows: 0, cols: 0 }, { cols: 100, rows: 30 }],
  ])('%s', (_name, grid, want) => {
    expect(estimatePaneSize(area, cell, grid)).toEqual(want);
  });

  it.each([
    ['no measurement', area, null],
    ['a zero cell', area, { width: 0, height: 20 }],
    ['an unmeasured cell', area, { width: NaN, height: 20 }],
    ['no area yet', { width: 0, height: 0 }, cell],
  ])('falls back to 80x24 with %s', (_name, a, c) => {
    expect(estimatePaneSize(a, c, { rows: 1, cols: 1 })).toEqual(FALLBACK_PANE_SIZE);
  });

  it('never gives less than a usable size', () => {
    expect(estimatePaneSize({ width: 5, height: 5 }, cell, { rows: 1, cols: 1 })).toEqual({ cols: 2, rows: 1 });
  });
});
