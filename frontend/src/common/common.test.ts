import { describe, expect, it } from 'vitest';
import { estimateMenuHeight, placeMenu, placeSubmenu } from './menuPlacement';
import { dragDockWidth, startDockWidth, clampDockWidth } from './dockWidth';
import { formatConsoleLine } from './consoleLine';
import { parseSession } from './session';
import { knownMissing } from './requirements';
import { dateTimeText } from './dateText';
import { terminalFontStack } from './fontStack';

const view = { width: 1280, height: 768 };
const tenActionsTwoSeparators = [
  ...Array.from({ length: 10 }, () => ({ type: 'action' })),
  { type: 'separator' },
  { type: 'separator' },
];

describe('context menu placement', () => {
  it('estimates rows, separators and padding', () => {
    expect(estimateMenuHeight(tenActionsTwoSeparators)).toBe(266);
    expect(estimateMenuHeight([{ type: 'submenu' }, { type: 'weird' }])).toBe(56);
  });

  it('moves a menu near the bottom up by the estimate, then by the measured height', () => {
    const first = placeMenu({ x: 10, y: 700 }, 266, view);
    expect(first).toEqual({ x: 10, y: 502 });
    expect(placeMenu({ x: 10, y: 700 }, 250, view, first)).toEqual({ x: 10, y: 518 });
  });

  it('keeps the first place when the measured height fits where the estimate did not', () => {
    const first = placeMenu({ x: 10, y: 520 }, 266, view); // 520 + 266 > 768
    expect(first.y).toBe(502);
    expect(placeMenu({ x: 10, y: 520 }, 200, view, first)).toEqual({ x: 10, y: 502 });
  });

  it.each([
    ['near the right edge', { x: 1200, y: 10 }, 266, view, { x: 1080, y: 10 }],
    ['in a window narrower than the menu', { x: 50, y: 10 }, 100, { width: 150, height: 768 }, { x: 0, y: 10 }],
    ['taller than the window', { x: 10, y: 300 }, 900, view, { x: 10, y: 0 }],
    ['with room', { x: 100, y: 100 }, 266, view, { x: 100, y: 100 }],
  ])('places a menu %s', (_n, at, h, v, want) => {
    expect(placeMenu(at, h, v)).toEqual(want);
  });

  it('opens a submenu near the bottom upwards, its bottom level with the row', () => {
    expect(placeSubmenu({ top: 740, right: 300, height: 24 }, 104, view)).toEqual({ x: 302, y: 660 });
    expect(placeSubmenu({ top: 100, right: 300, height: 24 }, 104, view)).toEqual({ x: 302, y: 100 });
    expect(placeSubmenu({ top: 100, right: 1200, height: 24 }, 104, view)).toEqual({ x: 1130, y: 100 });
  });
});

describe('dock panel width', () => {
  it.each([
    ['nothing remembered', null, 260, 1280, 260],
    ['a text that is not a number', 'wide', 260, 1280, 260],
    ['an empty text', '', 260, 1280, 260],
    ['Infinity', 'Infinity', 260, 1280, 260],
    ['too wide for the window', '5000', 260, 1280, 1256],
    ['too narrow', '10', 260, 1280, 120],
    ['a tiny window', '300', 260, 100, 80],
    ['a remembered width', '333', 260, 1280, 333],
  ])('%s', (_n, stored, initial, ww, want) => {
    expect(startDockWidth(stored, initial, ww)).toBe(want);
  });

  it('grows the right panel when dragged to the left and the left one when dragged right', () => {
    expect(dragDockWidth(300, -50, 'right', 1280)).toBe(350);
    expect(dragDockWidth(300, -50, 'left', 1280)).toBe(250);
    expect(dragDockWidth(300, 5000, 'left', 1280)).toBe(1256);
    expect(clampDockWidth(5000, 3000)).toBe(1600);
  });
});

describe('console lines', () => {
  it('joins texts as they are and everything else as JSON', () => {
    expect(formatConsoleLine(['[App] x', 3, { a: [1] }, null, true])).toBe('[App] x 3 {"a":[1]} null true');
    expect(formatConsoleLine([undefined])).toBe('undefined');
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(formatConsoleLine(['c', cyclic])).toBe('c [object Object]');
    expect(formatConsoleLine([new Error('boom')])).toBe('{"name":"Error","message":"boom"}');
  });
});

describe('parseSession', () => {
  const pane = { id: 3, host: 'web', shellType: 'ssh', name: 'web', baseName: 'web', serializedContent: 'x', wasConnected: true, color: '#f00' };

  it('reads panes, grid and layout with its defaults', () => {
    const s = parseSession(JSON.stringify({ panes: [pane], gridConfig: { pane_ids: [3], rows: 1, cols: 1 } }));
    expect(s.panes).toEqual([pane]);
    expect(s.gridConfig).toEqual({ pane_ids: [3], rows: 1, cols: 1 });
    expect(s.layout).toEqual({ maxGridCols: 5, maxGridRows: 5, colSizes: Array(8).fill(1), rowSizes: Array(8).fill(1) });
  });

  it.each([
    ['not JSON', 'nope'],
    ['an empty object', '{}'],
    ['no grid', JSON.stringify({ panes: [] })],
    ['no panes', JSON.stringify({ gridConfig: { pane_ids: [], rows: 0, cols: 0 } })],
    ['null', 'null'],
  ])('rejects %s', (_n, text) => {
    expect(() => parseSession(text)).toThrow();
  });
});

describe('knownMissing', () => {
  it('keeps the four known keys in the order received', () => {
    expect(knownMissing({ missing: [{ key: 'sshAgent' }, { key: 'scp' }, { key: 'ssh' }, {}, null] })).toEqual(['sshAgent', 'ssh']);
    expect(knownMissing(null)).toEqual([]);
    expect(knownMissing({ missing: 'ssh' })).toEqual([]);
  });
});

describe('dateTimeText', () => {
  const at = new Date(2026, 11, 17, 9, 5, 7);
  it.each([
    ['ja', at.getTime(), '2026/12/17 9:05:07'],
    ['en', at.getTime(), '12/17/2026, 9:05:07 AM'],
    ['ja', at.toISOString(), '2026/12/17 9:05:07'],
    ['fr', at.getTime(), '12/17/2026, 9:05:07 AM'],
    ['ja', 0, '-'],
    ['en', 'not a date', '-'],
  ] as const)('in %s writes %j as %j', (language, when, want) => {
    expect(dateTimeText(when, language)).toBe(want);
  });
});

describe('terminalFontStack', () => {
  const linux = ['DejaVu Sans', 'DejaVu Sans Mono', 'Liberation Mono', 'Nimbus Mono PS', 'Noto Sans CJK JP'];
  it.each([
    ['the default on a Linux system', 'Consolas, "Courier New", monospace', linux, '"DejaVu Sans Mono", monospace'],
    ['an installed choice stays first', '"Liberation Mono", monospace', linux, '"Liberation Mono", "DejaVu Sans Mono", monospace'],
    ['names match whatever their case', "'dejavu sans mono'", linux, '"dejavu sans mono", monospace'],
    ['a CJK family keeps its place before the fallback', 'Consolas, Noto Sans CJK JP', linux, '"Noto Sans CJK JP", "DejaVu Sans Mono", monospace'],
    ['generic families stay, monospace moves last', 'monospace, ui-monospace', linux, 'ui-monospace, "DejaVu Sans Mono", monospace'],
    ['no known monospace family installed', 'Consolas', ['Some Sans'], 'monospace'],
    ['fonts not known yet: only monospace is added', 'Consolas, "Courier New"', null, '"Consolas", "Courier New", monospace'],
    ['an empty setting', '', linux, '"DejaVu Sans Mono", monospace'],
    ['quotes inside a name are escaped', `'A"B'`, ['A"B'], '"A\\"B", monospace'],
  ] as const)('%s', (_name, setting, installed, want) => {
    expect(terminalFontStack(setting, installed)).toBe(want);
  });
});
