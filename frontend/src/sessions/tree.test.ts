import { describe, expect, it } from 'vitest';
import type { SshHostEntry } from './commands';
import { entry } from './testTree';
import { buildTree, duplicateAliases, fnv1a, folderId, hostId, jumpCandidates, type TreeItem } from './tree';
import { filterItems, sortItems, visibleRows } from './view';

const host = entry;
const marker = (group: string, position: number, file: string): SshHostEntry => ({ ...host(''), host: '', raw_block: '', group, position, source_file: file });

describe('ids', () => {
  it('are the 32-bit FNV-1a hash of the UTF-16 text in base 36', () => {
    expect(fnv1a('')).toBe((0x811c9dc5).toString(36));
    expect(fnv1a('a')).toBe((0xe40c292c).toString(36));
    expect(fnv1a('foobar')).toBe((0xbf9cf968).toString(36));
    // Code units, not bytes: "é" is one unit (0xe9), which as UTF-8 would be two bytes.
    expect(fnv1a('é')).toBe(((Math.imul(0x811c9dc5 ^ 0xe9, 16777619) >>> 0) >>> 0).toString(36));
  });

  it('name folders by their group path and hosts by alias, host and group', () => {
    expect(folderId('work/db')).toBe(`fg-${fnv1a('group:work/db')}`);
    expect(hostId('web', 'web.example', 'work')).toBe(`sh-${fnv1a('web:web.example:work')}`);
    expect(hostId('web', 'web.example', null)).toBe(`sh-${fnv1a('web:web.example:')}`);
  });
});

describe('buildTree', () => {
  const entries: SshHostEntry[] = [
    host('top', { position: 0 }),
    marker('work', 3, '/home/u/.ssh/work/config'),
    host('w1', { group: 'work', position: 0, source_file: '/home/u/.ssh/work/config' }),
    marker('work/db', 2, '/home/u/.ssh/work/db/config'),
    host('pg', { group: 'work/db', position: 1, source_file: '/home/u/.ssh/work/db/config' }),
    host('w2', { group: 'work', position: 5, source_file: '/home/u/.ssh/work/config' }),
    host('last', { position: 7 }),
    host('', { position: 9 }),
  ];

  it('makes folders from groups and hosts under them, in line order, then the local shell', () => {
    const items = buildTree(entries, 'linux');
    const rows = visibleRows(items, new Set(items.map((i) => i.id)), null).map((r) => `${'  '.repeat(r.level)}${r.item.name}`);
    expect(rows).toEqual(['My Servers', '  top', '  work', '    w1', '    db', '      pg', '    w2', '  last', 'Local', '  bash']);
    const db = items.find((i) => i.name === 'db') as Extract<TreeItem, { type: 'folder' }>;
    expect(db).toMatchObject({
      id: folderId('work/db'),
      parentId: folderId('work'),
      sourceFile: '/home/u/.ssh/work/db/config',
      parentSourceFile: '/home/u/.ssh/work/config',
      order: 2,
    });
    expect(items.find((i) => i.name === 'pg')).toMatchObject({ id: hostId('pg', 'pg.example', 'work/db'), parentId: db.id });
  });

  // A position counts lines in its own file: the hosts of a file included into the top level stand
  // where its Include line stands, in the answer's (ssh's reading) order, and not between lines of
  // ~/.ssh/config that happen to carry the same numbers.
  const VM = '/home/u/.vmtool/ssh/config';
  const EXTRA = '/home/u/.ssh/extra.conf';
  it.each<[string, SshHostEntry[], string[]]>([
    ['files included above the hosts', [host('v1', { position: 0, source_file: VM }), host('v2', { position: 4, source_file: VM }), host('x1', { position: 0, source_file: EXTRA }), host('a', { position: 3 }), host('b', { position: 7 })], ['v1', 'v2', 'x1', 'a', 'b']],
    ['a file included below them', [host('a', { position: 0 }), host('b', { position: 2 }), host('v1', { position: 0, source_file: VM }), host('v2', { position: 3, source_file: VM })], ['a', 'b', 'v1', 'v2']],
    ['a folder between', [host('a', { position: 1 }), marker('work', 3, '/home/u/.ssh/work/config'), host('w', { group: 'work', position: 0, source_file: '/home/u/.ssh/work/config' }), host('v1', { position: 0, source_file: VM }), host('b', { position: 5 })], ['a', 'work', 'v1', 'b']],
    ['one file listed out of line order: its lines decide', [host('a', { position: 5 }), host('b', { position: 1 })], ['b', 'a']],
  ])('top level with %s', (_name, given, want) => {
    const items = buildTree(given, 'linux');
    expect(visibleRows(items, new Set(['f-my-servers']), null).filter((r) => r.item.parentId === 'f-my-servers').map((r) => r.item.name)).toEqual(want);
  });

  it('offers the shells of the platform and separates folder paths by its separator', () => {
    const win = buildTree([host('a', { group: 'x', source_file: 'C:\\Users\\u\\.ssh\\x\\config' })], 'windows');
    expect(win.filter((i) => i.parentId === 'f-local').map((i) => i.id)).toEqual(['c1', 'p1', 'w1']);
    expect(win.find((i) => i.name === 'x')).toMatchObject({ sourceFile: 'C:\\Users\\u\\.ssh\\x\\config' });
    expect(buildTree([], 'macos').filter((i) => i.parentId === 'f-local').map((i) => i.name)).toEqual(['zsh']);
  });

  it('keeps two rows apart when one alias and host stand in two files of one folder', () => {
    const items = buildTree([host('a', { position: 1 }), host('a', { position: 4, source_file: '/home/u/.ssh/other' })], 'linux');
    const ids = items.map((i) => i.id);
    expect(new Set(ids).size).toBe(ids.length);
  });

  it('reports aliases found twice, sorted, and falls back to the tree for jump hosts', () => {
    const list = [host('b'), host('a'), host('b', { source_file: '/x' }), host('a', { group: 'g' }), host('c')];
    expect(duplicateAliases(list)).toEqual(['a', 'b']);
    expect(jumpCandidates([host('a')], [])).toEqual([{ name: 'a', sourceFile: '/home/u/.ssh/config' }]);
    expect(jumpCandidates([host('a')], [{ name: 'j', source_file: '/f' }])).toEqual([{ name: 'j', sourceFile: '/f' }]);
  });
});

describe('sort and filter', () => {
  const entries = [
    host('web10', { position: 0, display_name: 'Beta', host: 'h2', user: 'z' }),
    marker('zeta', 1, '/home/u/.ssh/zeta/config'),
    host('inner', { group: 'zeta', position: 0, host: 'db.internal', source_file: '/home/u/.ssh/zeta/config' }),
    host('web9', { position: 2, display_name: 'alpha', host: 'h2', user: 'a' }),
    host('Web11', { position: 3, host: 'h1' }),
  ];
  const items = buildTree(entries, 'linux');
  const top = (list: TreeItem[]) => list.filter((i) => i.parentId === 'f-my-servers').map((i) => i.name);

  it.each([
    [null, ['web10', 'zeta', 'web9', 'Web11']],
    [{ key: 'alias', dir: 'asc' }, ['web9', 'zeta', 'web10', 'Web11']],
    [{ key: 'alias', dir: 'desc' }, ['Web11', 'zeta', 'web10', 'web9']],
    [{ key: 'displayName', dir: 'asc' }, ['web9', 'zeta', 'web10', 'Web11']],
    [{ key: 'host', dir: 'asc' }, ['Web11', 'zeta', 'web9', 'web10']],
  ] as const)('sort %j moves only hosts among host places', (sort, want) => {
    expect(top(sortItems(items, sort))).toEqual(want);
  });

  it('shows hosts whose texts or folder names hold the query, with their folders open', () => {
    const localOpen = new Set(['f-local']);
    const byFolder = filterItems(items, ' ZETA ')!;
    const rows = visibleRows(items, localOpen, byFolder).map((r) => r.item.name);
    expect(rows).toEqual(['My Servers', 'zeta', 'inner', 'Local', 'bash']);
    expect(visibleRows(items, localOpen, filterItems(items, 'alpha')).map((r) => r.item.name)).toEqual(['My Servers', 'web9', 'Local', 'bash']);
    expect(visibleRows(items, localOpen, filterItems(items, 'nothing')).map((r) => r.item.name)).toEqual(['My Servers', 'Local', 'bash']);
    expect(filterItems(items, '   ')).toBeNull();
    // The local shells stay listed, but their folder opens only as the user left it.
    expect(visibleRows(items, new Set(), byFolder).map((r) => r.item.name)).toEqual(['My Servers', 'zeta', 'inner', 'Local']);
  });
});
