import { describe, expect, it } from 'vitest';
import { closeTargets, computeGridGeometry, dragSplitter, splitterPositions, trackTemplate, visibleTracks } from './gridGeometry';

describe('computeGridGeometry', () => {
  it.each([
    ['5 panes, grid, 1000 px wide', 5, 'grid', { width: 1000, height: 600 }, { rows: 2, cols: 3 }],
    ['5 panes, grid, 1600 px wide', 5, 'grid', { width: 1600, height: 600 }, { rows: 1, cols: 5 }],
    ['7 panes, grid-column, 540 px high', 7, 'grid-column', { width: 800, height: 540 }, { rows: 3, cols: 3 }],
    ['size not known yet', 4, 'grid', {}, { rows: 4, cols: 1 }],
    ['narrower than one column', 3, 'grid', { width: 100, height: 100 }, { rows: 3, cols: 1 }],
    ['no panes', 0, 'grid', { width: 1000, height: 1000 }, { rows: 0, cols: 0 }],
    ['four panes fill a 2x2 grid', 4, 'grid', { width: 1000, height: 700 }, { rows: 2, cols: 2 }],
  ] as const)('%s', (_name, n, layout, area, want) => {
    const maxRows = layout === 'grid-column' ? 3 : 5;
    const maxCols = n === 4 ? 2 : 5;
    expect(computeGridGeometry(n, layout, area, maxCols, maxRows)).toEqual(want);
  });
});

describe('splitters', () => {
  it('place handles at the running sums and pad tracks past the stored ones', () => {
    expect(splitterPositions([1, 1, 2], 3)).toEqual([0.25, 0.5]);
    expect(visibleTracks([2, 2], 4)).toEqual([2, 2, 1, 1]);
    expect(trackTemplate([1, 3], 2)).toBe('1fr 3fr');
  });

  it('moves the border by the pointer fraction of the visible total', () => {
    expect(dragSplitter([1, 1, 1, 1, 1, 1, 1, 1], 2, 0, 0.25)).toEqual([1.5, 0.5, 1, 1, 1, 1, 1, 1]);
  });

  it('keeps each track at least a tenth of the total', () => {
    const left = dragSplitter([1, 1], 2, 0, -5);
    const right = dragSplitter([1, 1], 2, 0, 5);
    expect(left[0]).toBeCloseTo(0.2);
    expect(left[1]).toBeCloseTo(1.8);
    expect(right[1]).toBeCloseTo(0.2);
  });

  it('ignores a handle that has no track behind it', () => {
    expect(dragSplitter([1, 1], 2, 1, 0.3)).toEqual([1, 1]);
  });
});

describe('closeTargets', () => {
  const ids = [10, 11, 12, 13, 14, 15, 16];
  it('in grid-column, "above" is the panes of a smaller row (index modulo rows)', () => {
    expect(closeTargets('above', ids, 4, 'grid-column', { rows: 3, cols: 3 })).toEqual([10, 13, 16]);
    expect(closeTargets('below', ids, 4, 'grid-column', { rows: 3, cols: 3 })).toEqual([12, 15]);
  });
  it('in grid, rows are filled row by row', () => {
    expect(closeTargets('above', ids, 4, 'grid', { rows: 3, cols: 3 })).toEqual([10, 11, 12]);
    expect(closeTargets('below', ids, 4, 'grid', { rows: 3, cols: 3 })).toEqual([16]);
  });
  it('left, right, others and all follow the pane order', () => {
    expect(closeTargets('left', ids, 2, 'tab', { rows: 1, cols: 7 })).toEqual([10, 11]);
    expect(closeTargets('right', ids, 5, 'tab', { rows: 1, cols: 7 })).toEqual([16]);
    expect(closeTargets('others', [1, 2], 0, 'tab', { rows: 1, cols: 2 })).toEqual([2]);
    expect(closeTargets('all', [1, 2], 0, 'tab', { rows: 1, cols: 2 })).toEqual([1, 2]);
    expect(closeTargets('left', ids, 0, 'grid', { rows: 3, cols: 3 })).toEqual([]);
  });
});
