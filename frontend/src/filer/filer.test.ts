import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, setBridge } from '../bridge';
import { formatSize, visibleName } from './format';
import { updateFileInfoByPath } from './entryRefresh';
import { buildLlmContext } from './llmContext';
import { FilerPaneModel } from './paneModel';
import { childPath, nodePath, parentDirectory, targetDirectory } from './paths';
import { sortFilerEntries } from './sort';
import { nodesFromEntries } from './tree';
import type { DirListing, FileEntry, FilerTreeNode } from './types';

function entry(name: string, over: Partial<FileEntry> = {}): FileEntry {
  return { name, is_dir: false, is_symlink: false, size: 0, created: '', modified: '', owner: null, group: null, attributes: null, ...over };
}
const dir = (name: string, over: Partial<FileEntry> = {}) => entry(name, { is_dir: true, ...over });

describe('sortFilerEntries', () => {
  const entries = [
    entry('b.txt', { size: 30, owner: 'carol', group: 'g2', attributes: '-rw-r--r--', created: '2024-01-03', modified: '2024-02-01' }),
    dir('zeta', { size: 4096, owner: 'alice', group: 'g3', attributes: 'drwxr-xr-x', created: '2024-01-01', modified: '2024-02-03' }),
    entry('a.txt', { size: 10, owner: null, group: 'g1', attributes: null, created: '2024-01-02', modified: '2024-02-02' }),
    dir('alpha', { size: 5, owner: 'bob', group: null, attributes: 'drwx------', created: '', modified: '' }),
  ];
  it.each([
    [0, true, ['alpha', 'zeta', 'a.txt', 'b.txt']],
    [0, false, ['b.txt', 'a.txt', 'zeta', 'alpha']],
    [1, true, ['alpha', 'a.txt', 'b.txt', 'zeta']],
    [1, false, ['zeta', 'b.txt', 'a.txt', 'alpha']],
    [2, true, ['a.txt', 'zeta', 'alpha', 'b.txt']],
    [2, false, ['b.txt', 'alpha', 'zeta', 'a.txt']],
    [3, true, ['alpha', 'a.txt', 'b.txt', 'zeta']],
    [3, false, ['zeta', 'b.txt', 'a.txt', 'alpha']],
    [4, true, ['a.txt', 'b.txt', 'alpha', 'zeta']],
    [4, false, ['zeta', 'alpha', 'b.txt', 'a.txt']],
    [5, true, ['alpha', 'zeta', 'a.txt', 'b.txt']],
    [5, false, ['b.txt', 'a.txt', 'zeta', 'alpha']],
    [6, true, ['alpha', 'b.txt', 'a.txt', 'zeta']],
    [6, false, ['zeta', 'a.txt', 'b.txt', 'alpha']],
  ])('column %i ascending %s', (column, ascending, names) => {
    const before = entries.map((e) => e.name);
    expect(sortFilerEntries(entries, column, ascending).map((e) => e.name)).toEqual(names);
    expect(entries.map((e) => e.name)).toEqual(before);
  });
});

describe('formatSize', () => {
  it.each([
    [-1, '-'],
    [0, '0.0B'],
    [1023, '1023.0B'],
    [1024, '1024.0B'],
    [1025, '1.0KB'],
    [1536, '1.5KB'],
    [1048576, '1024.0KB'],
    [1048577, '1.0MB'],
    [1024 ** 3, '1024.0MB'],
    [1024 ** 3 + 1024 ** 2 * 512, '1.5GB'],
    [1024 ** 4, '1024.0GB'],
    [1024 ** 5, '1048576.0GB'],
  ])('%i gives %s', (size, text) => {
    expect(formatSize(size)).toBe(text);
  });
});

describe('visibleName', () => {
  it.each([
    ['plain name.txt', 'plain name.txt'],
    ['two\nlines', 'two\u240alines'],
    ['tab\there', 'tab\u2409here'],
    ['del\u007f', 'del\u2421'],
    ['c1\u0085x', 'c1\\x85x'],
    ['<img src=x onerror=alert(1)>', '<img src=x onerror=alert(1)>'],
  ])('%j shows as %j', (name, shown) => {
    expect(visibleName(name)).toBe(shown);
  });
});

function tree(): FilerTreeNode[] {
  const c: FilerTreeNode = { entry: entry('c.txt'), expanded: false, children: [], loaded: false };
  const b: FilerTreeNode = { entry: dir('b'), expanded: true, children: [c], loaded: true };
  const a: FilerTreeNode = { entry: dir('a'), expanded: true, children: [b], loaded: true };
  return [a, { entry: entry('top.txt'), expanded: false, children: [], loaded: false }];
}

describe('paths', () => {
  it('joins a node path from the directory down, whatever trailing separators it has', () => {
    const t = tree();
    const c = t[0].children[0].children[0];
    expect(nodePath('/home/me', t, c, '/')).toBe('/home/me/a/b/c.txt');
    expect(nodePath('/home/me//', t, c, '/')).toBe('/home/me/a/b/c.txt');
    expect(nodePath('/', t, t[1], '/')).toBe('/top.txt');
    expect(nodePath('/home/me', t, { ...c }, '/')).toBe('/home/me');
  });

  it('joins a child with the separator its folder path uses', () => {
    expect(childPath('/srv/data', 'x')).toBe('/srv/data/x');
    expect(childPath('C:\\data', 'x')).toBe('C:\\data\\x');
  });

  it.each([
    ['LocalFiler', '/', '/'],
    ['SftpFiler', '/', '/'],
    ['SftpFiler', '~', '/'],
    ['LocalFiler', '~', '/'],
    ['LocalFiler', '/home/me', '/home'],
    ['LocalFiler', '/home/me/', '/home'],
    ['LocalFiler', '/a/b/../c/./d', '/a/c'],
    ['SftpFiler', '/a/b/../c/d', '/a/b/../c'],
    ['SftpFiler', '~/projects/x', '/~/projects'],
    ['LocalFiler', '', ''],
  ] as const)('the parent of %s %j is %j', (type, path, parent) => {
    expect(parentDirectory(path, type)).toBe(parent);
  });

  it.each([
    [[], '/cur'],
    [[{ path: '/cur/d', isDir: true }], '/cur/d'],
    [[{ path: '/cur/f', isDir: false }], '/cur'],
    [[{ path: '/cur/d/x', isDir: false }, { path: '/cur/d/y', isDir: true }], '/cur/d'],
    [[{ path: '/cur/a', isDir: false }, { path: '/cur/d/y', isDir: false }], null],
  ])('targetDirectory of %j is %j', (sel, want) => {
    expect(targetDirectory('/cur', sel, '/')).toBe(want);
  });
});

// ---- the pane against the fake bridge

let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge();
  setBridge(bridge);
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  setBridge(null);
  vi.restoreAllMocks();
});

function listings(dirs: Record<string, FileEntry[]>) {
  bridge.handle('filer_list_dir', ({ path }) => {
    const entries = dirs[path];
    if (!entries) throw `no such directory: ${path}`;
    return { path, entries, error: null };
  });
}

async function paneAt(path: string, dirs: Record<string, FileEntry[]>) {
  listings(dirs);
  const statuses: string[] = [];
  const m = new FilerPaneModel({ paneId: 3, paneType: 'LocalFiler', shellType: 'bash', onPaneStatusChange: (_id, s) => statuses.push(s) });
  await m.navigate(path);
  return { m, statuses };
}

const names = (m: FilerPaneModel) => m.snapshot().selected.map((n) => n.entry.name);
const row = (m: FilerPaneModel, name: string) => m.snapshot().rows.find((r) => r.node.entry.name === name)!.node;

const FIVE = ['a', 'b', 'c', 'd', 'e'].map((n) => entry(n));

describe('selection', () => {
  type Step = ['click' | 'ctrl' | 'shift' | 'context', string] | ['down' | 'up' | 'shift-down' | 'shift-up' | 'ctrl-down', null] | ['empty', null];
  const cases: Array<[string, Step[], string[], string | null]> = [
    ['click selects one row', [['click', 'b']], ['b'], 'b'],
    ['ctrl adds and removes', [['click', 'b'], ['ctrl', 'd'], ['ctrl', 'b']], ['d'], 'b'],
    ['shift from the anchor down', [['click', 'b'], ['shift', 'd']], ['d', 'c', 'b'], 'b'],
    ['shift from the anchor up', [['click', 'd'], ['shift', 'b']], ['b', 'c', 'd'], 'd'],
    ['shift keeps the anchor', [['click', 'c'], ['shift', 'e'], ['shift', 'a']], ['a', 'b', 'c'], 'c'],
    ['shift without anchor starts at the row', [['shift', 'c']], ['c'], 'c'],
    ['ctrl after shift toggles inside the range', [['click', 'a'], ['shift', 'c'], ['ctrl', 'b']], ['c', 'a'], 'b'],
    ['arrow with nothing selected takes the first row', [['down', null]], ['a'], 'a'],
    ['arrow down moves the single selection', [['click', 'b'], ['down', null]], ['c'], 'c'],
    ['arrow up at the top does nothing', [['click', 'a'], ['up', null]], ['a'], 'a'],
    ['arrow down at the bottom does nothing', [['click', 'e'], ['down', null]], ['e'], 'e'],
    ['shift+down from one row selects it and the next', [['click', 'b'], ['shift-down', null]], ['c', 'b'], 'b'],
    ['shift+down keeps extending', [['click', 'b'], ['shift-down', null], ['shift-down', null]], ['d', 'c', 'b'], 'b'],
    ['shift+up shrinks again', [['click', 'b'], ['shift-down', null], ['shift-down', null], ['shift-up', null]], ['c', 'b'], 'b'],
    ['ctrl+down toggles the row below the cursor', [['click', 'b'], ['ctrl-down', null]], ['b', 'c'], 'b'],
    ['right-click inside the selection keeps it', [['click', 'a'], ['shift', 'c'], ['context', 'b']], ['c', 'b', 'a'], 'a'],
    ['right-click outside selects the row', [['click', 'a'], ['shift', 'c'], ['context', 'e']], ['e'], 'e'],
    ['a click on the empty area empties it', [['click', 'a'], ['empty', null]], [], null],
  ];
  it.each(cases)('%s', async (_name, steps, want, anchor) => {
    const { m } = await paneAt('/d', { '/d': FIVE });
    for (const [kind, name] of steps) {
      if (kind === 'click') m.click(row(m, name!), {});
      else if (kind === 'ctrl') m.click(row(m, name!), { ctrl: true });
      else if (kind === 'shift') m.click(row(m, name!), { shift: true });
      else if (kind === 'context') m.contextClick(row(m, name!));
      else if (kind === 'empty') m.clearSelection();
      else m.arrow(kind.endsWith('down'), { shift: kind.startsWith('shift'), ctrl: kind.startsWith('ctrl') });
    }
    expect(names(m)).toEqual(want);
    expect(m.snapshot().anchor?.entry.name ?? null).toBe(anchor);
  });

  it('shift-click with an anchor that a collapse hid does nothing', async () => {
    const { m } = await paneAt('/d', { '/d': [dir('sub'), entry('z')], '/d/sub': [entry('in')] });
    await m.toggleExpand(row(m, 'sub'));
    m.click(row(m, 'in'), {});
    m.collapse(row(m, 'sub'));
    m.click(row(m, 'z'), { shift: true });
    expect(names(m)).toEqual(['in']);
  });
});

describe('listing', () => {
  it('restores the selection of entries that still exist after a reload', async () => {
    const dirs = { '/d': FIVE };
    const { m } = await paneAt('/d', dirs);
    m.click(row(m, 'b'), {});
    m.click(row(m, 'd'), { ctrl: true });
    dirs['/d'] = FIVE.filter((e) => e.name !== 'b');
    const focus = m.snapshot().focusRequests;
    await m.reload();
    expect(names(m)).toEqual(['d']);
    expect(m.snapshot().anchor?.entry.name).toBe('d');
    expect(m.snapshot().focusRequests).toBe(focus + 1);
  });

  it('a reload collapses every folder, so a selected child is not selected again', async () => {
    const { m } = await paneAt('/d', { '/d': [dir('sub')], '/d/sub': [entry('in')] });
    await m.toggleExpand(row(m, 'sub'));
    m.click(row(m, 'in'), {});
    await m.reload();
    expect(names(m)).toEqual([]);
    expect(m.snapshot().rows.map((r) => r.path)).toEqual(['/d/sub']);
  });

  it('drops an answer that a newer navigation overtook', async () => {
    const answers = new Map<string, (l: DirListing) => void>();
    bridge.handle('filer_list_dir', ({ path }) => new Promise<DirListing>((resolve) => answers.set(path, resolve)));
    const statuses: string[] = [];
    const m = new FilerPaneModel({ paneId: 1, paneType: 'SftpFiler', host: 'h', onPaneStatusChange: (_i, s) => statuses.push(s) });
    const slow = m.navigate('/slow');
    const fast = m.navigate('/fast');
    answers.get('/fast')!({ path: '/fast', entries: [entry('new')], error: null });
    await fast;
    answers.get('/slow')!({ path: '/slow', entries: [entry('old')], error: 'late' });
    await slow;
    const s = m.snapshot();
    expect(s.currentPath).toBe('/fast');
    expect(s.rows.map((r) => r.path)).toEqual(['/fast/new']);
    expect(s.listError).toBeNull();
    expect(s.loading).toBe(false);
    expect(statuses).toEqual(['Connected']);
  });

  it('drops a failure that a newer navigation overtook', async () => {
    let fail: (e: string) => void = () => {};
    bridge.handle('filer_list_dir', ({ path }) => (path === '/bad' ? new Promise<DirListing>((_r, reject) => (fail = reject)) : { path, entries: [], error: null }));
    const m = new FilerPaneModel({ paneId: 1, paneType: 'LocalFiler' });
    const bad = m.navigate('/bad');
    await m.navigate('/good');
    fail('Permission denied');
    await bad;
    expect(m.snapshot().listError).toBeNull();
    expect(m.snapshot().currentPath).toBe('/good');
  });

  it('takes the path the listing answers and sends the target keys', async () => {
    bridge.handle('filer_list_dir', () => ({ path: '/home/me', entries: [entry('x')], error: null }));
    const m = new FilerPaneModel({ paneId: 4, paneType: 'SftpFiler', shellType: 'ssh', host: 'box' });
    await m.navigate('~');
    expect(m.snapshot().currentPath).toBe('/home/me');
    expect(m.nodePath(row(m, 'x'))).toBe('/home/me/x');
    expect(bridge.callsOf('filer_list_dir')).toEqual([{ paneId: 4, paneType: 'SftpFiler', shellType: 'ssh', host: 'box', path: '~' }]);
  });

  it('shows a listing error and a failed call, reporting the pane status', async () => {
    bridge.handle('filer_list_dir', ({ path }) => {
      if (path === '/gone') throw 'No such file or directory (os error 2)';
      return { path, entries: [entry('partial')], error: 'Permission denied (os error 13)' };
    });
    const statuses: string[] = [];
    const m = new FilerPaneModel({ paneId: 2, paneType: 'LocalFiler', onPaneStatusChange: (_i, s) => statuses.push(s) });
    await m.navigate('/locked');
    expect(m.snapshot().listError).toEqual({ text: 'Permission denied (os error 13)' });
    await m.navigate('/gone');
    expect(m.snapshot().listError).toEqual({ text: 'No such file or directory (os error 2)' });
    expect(statuses).toEqual(['Connected', 'Error']);
  });

  // A subfolder that cannot be listed is never shown open and empty: it stays closed with the reason
  // on its row, and opening it again tries again. One listed in part opens with the reason on its row.
  it.each([
    ['the listing fails', 'reject', false, []],
    ['the listing says why and lists nothing', 'error', false, []],
    ['the listing lists what it could and says why', 'partial', true, ['in']],
  ] as const)('a subfolder whose %s', async (_name, answer, opens, children) => {
    const { m } = await paneAt('/d', { '/d': [dir('sub'), entry('z')] });
    bridge.handle('filer_list_dir', ({ path }) => {
      if (path !== '/d/sub') throw `unexpected ${path}`;
      if (answer === 'reject') throw 'Permission denied (os error 13)';
      return { path, entries: answer === 'partial' ? [entry('in', { attributes: '?' })] : [], error: 'Permission denied (os error 13)' };
    });
    for (const open of [(n: FilerTreeNode) => m.toggleExpand(n), (n: FilerTreeNode) => m.expandByKey(n)]) {
      if (row(m, 'sub').expanded) m.collapse(row(m, 'sub'));
      await open(row(m, 'sub'));
      const sub = row(m, 'sub');
      expect(sub.error).toBe('Permission denied (os error 13)');
      expect(sub.expanded).toBe(opens);
      expect(m.snapshot().rows.map((r) => r.node.entry.name)).toEqual(['sub', ...children, 'z']);
    }
    listings({ '/d/sub': [entry('in')] });
    if (row(m, 'sub').expanded) m.collapse(row(m, 'sub'));
    if (!opens) {
      await m.toggleExpand(row(m, 'sub'));
      expect(row(m, 'sub').error).toBeUndefined();
      expect(m.snapshot().rows.map((r) => r.node.entry.name)).toEqual(['sub', 'in', 'z']);
    }
  });

  it('sorting closes every folder and drops its children', async () => {
    const { m } = await paneAt('/d', { '/d': [dir('sub'), entry('z', { size: 1 })], '/d/sub': [entry('in')] });
    await m.toggleExpand(row(m, 'sub'));
    expect(m.snapshot().rows).toHaveLength(3);
    m.sortBy(0);
    expect(m.snapshot().ascending).toBe(false);
    expect(m.snapshot().rows.map((r) => r.node.entry.name)).toEqual(['z', 'sub']);
    expect(m.snapshot().rows[1].node.loaded).toBe(false);
    m.sortBy(1);
    expect([m.snapshot().sortColumn, m.snapshot().ascending]).toEqual([1, true]);
  });
});

describe('updateFileInfoByPath', () => {
  it('replaces the entry of the current directory in place, keeping the node open with its children', async () => {
    const dirs = { '/d': [entry('z.txt', { size: 1 }), dir('sub', { size: 1 })], '/d/sub': [entry('in')] };
    const { m } = await paneAt('/d', dirs);
    await m.toggleExpand(row(m, 'sub'));
    m.click(row(m, 'sub'), {});
    dirs['/d'] = [entry('z.txt', { size: 1 }), dir('sub', { size: 99, attributes: 'drwx------' })];
    await updateFileInfoByPath(m, '/d//sub', null);
    const sub = row(m, 'sub');
    expect([sub.entry.size, sub.entry.attributes, sub.expanded, sub.children.length]).toEqual([99, 'drwx------', true, 1]);
    expect(names(m)).toEqual(['sub']);
    expect(m.snapshot().rows.map((r) => r.node.entry.name)).toEqual(['sub', 'in', 'z.txt']);
  });

  it.each([
    ['an entry of another directory', '/d/sub/in'],
    ['a name that is gone', '/d/nothing'],
  ])('leaves the tree as it was for %s', async (_name, path) => {
    const { m } = await paneAt('/d', { '/d': [dir('sub')], '/d/sub': [entry('in')] });
    const before = m.snapshot().tree;
    await updateFileInfoByPath(m, path, null);
    expect(m.snapshot().tree).toBe(before);
  });
});

describe('start-up', () => {
  it.each([
    ['says why', 'ProxyCommand is not supported by the built-in SSH client', { text: 'ProxyCommand is not supported by the built-in SSH client' }],
    ['says nothing', '  ', { sshRequired: true }],
  ])('an SFTP pane whose log-in fails and %s shows that, at no made-up path, and lists nothing', async (_name, why, shown) => {
    bridge.handle('get_host_mac_address', () => 'aa:bb');
    bridge.handle('verify_ssh_host_connection', () => {
      throw why;
    });
    const statuses: string[] = [];
    const m = new FilerPaneModel({ paneId: 1, paneType: 'SftpFiler', host: 'gone', onPaneStatusChange: (_i, s) => statuses.push(s) });
    expect(m.snapshot().currentPath).toBe('~');
    await m.initializePath();
    expect(m.snapshot().currentPath).toBe('~');
    expect(m.snapshot().listError).toEqual(shown);
    expect(m.snapshot().loading).toBe(false);
    expect(statuses).toEqual(['Error']);
    expect(bridge.callsOf('filer_list_dir')).toEqual([]);
    expect(bridge.callsOf('load_settings')).toEqual([]);
  });

  it.each([
    [[300, 80, 80, 80, 100, 100, 120], [300, 80, 80, 80, 100, 100, 120]],
    [[300, 80, 80, 80, 100, 100], [250, 80, 80, 80, 100, 100, 100]],
    [[1, 2, 3, 4, 5, 6, 7, 8], [250, 80, 80, 80, 100, 100, 100]],
  ])('stored widths %j give %j', async (stored, want) => {
    bridge.handle('get_host_mac_address', () => 'aa:bb');
    bridge.handle('load_settings', () => ({ filer_column_widths: stored }) as never);
    bridge.handle('filer_list_dir', () => ({ path: '/home/me', entries: [], error: null }));
    const m = new FilerPaneModel({ paneId: 1, paneType: 'LocalFiler', shellType: 'bash' });
    await m.initializePath();
    expect(m.snapshot().widths).toEqual(want);
    expect(m.snapshot().hostAddress).toBe('aa:bb');
    expect(bridge.callsOf('get_host_mac_address')).toEqual([{ paneType: 'LocalFiler', shellType: 'bash', host: null }]);
  });

  it('a resize never goes below 50 pixels and saves all seven widths in the loaded record', async () => {
    bridge.handle('load_settings', () => ({ theme: 'dark', filer_column_widths: [] }) as never);
    bridge.handle('save_settings', () => null);
    const saved: unknown[] = [];
    const m = new FilerPaneModel({ paneId: 1, paneType: 'LocalFiler', onSettingsSaved: (s) => saved.push(s) });
    m.resizeColumn(2, 12);
    m.resizeColumn(0, 321.4);
    await m.saveColumnWidths();
    const record = { theme: 'dark', filer_column_widths: [321, 80, 50, 80, 100, 100, 100] };
    expect(bridge.callsOf('save_settings')).toEqual([{ settings: record }]);
    expect(saved).toEqual([record]);
  });
});

describe('nodesFromEntries', () => {
  it('makes collapsed, unloaded nodes in sorted order', () => {
    const nodes = nodesFromEntries([entry('b'), dir('a')], 0, true);
    expect(nodes.map((n) => [n.entry.name, n.expanded, n.loaded, n.children.length])).toEqual([
      ['a', false, false, 0],
      ['b', false, false, 0],
    ]);
  });
});

describe('buildLlmContext', () => {
  it('gives the top level, every visible node depth first and the selection at depth 0', async () => {
    const { m } = await paneAt('/d', { '/d': [dir('sub'), entry('z', { size: 5, owner: 'me' })], '/d/sub': [entry('in')] });
    await m.toggleExpand(row(m, 'sub'));
    m.click(row(m, 'in'), {});
    const s = m.snapshot();
    const ctx = buildLlmContext({ paneType: 'SftpFiler', shellType: 'ssh', host: 'box', currentPath: s.currentPath }, s.rows, s.selected, (n) => m.nodePath(n));
    expect(ctx.entries.map((n) => [n.name, n.depth, n.kind])).toEqual([
      ['sub', 0, 'directory'],
      ['z', 0, 'file'],
    ]);
    expect(ctx.visibleNodes.map((n) => [n.path, n.depth, n.expanded, n.loaded])).toEqual([
      ['/d/sub', 0, true, true],
      ['/d/sub/in', 1, false, false],
      ['/d/z', 0, false, false],
    ]);
    expect(ctx.selectedNodes.map((n) => [n.name, n.depth])).toEqual([['in', 0]]);
    expect(ctx.selectedPaths).toEqual(['/d/sub/in']);
    expect([ctx.paneType, ctx.currentPath, ctx.shellType, ctx.host]).toEqual(['SftpFiler', '/d', 'ssh', 'box']);
    expect(ctx.visibleNodes[2]).toMatchObject({ size: 5, owner: 'me', isDir: false, isSymlink: false });
  });
});
