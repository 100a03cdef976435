import { describe, expect, it } from 'vitest';
import { duplicateBlock, nextName } from './duplicate';
import { folderDirectory, folderDisplayPath, keyDirectory, keyName, keyPath, newFolderFile, pickerStart } from './paths';
import { applyJump, jumpQuery, jumpSuggestions } from './proxyJump';
import { changedReorderCalls, moveItem, reorderCalls, stepItem } from './reorder';
import { buildTree, type HostItem } from './tree';
import { findByPrefix } from './treeKeys';
import type { SshHostEntry } from './commands';

describe('duplicate names', () => {
  it.each([
    ['web', ['web'], 'web-2'],
    ['web', ['web', 'web-2'], 'web-3'],
    ['web-3', ['web', 'web-3'], 'web-4'],
    ['web3', ['web3', 'web7'], 'web-8'],
    ['db', ['db', 'dbx-9', 'db-x'], 'db-2'],
    ['a.b', ['a.b', 'axb-5'], 'a.b-2'],
    ['42', ['42'], '42-2'],
  ])('%s among %j gives %s', (name, existing, want) => {
    expect(nextName(name, existing)).toBe(want);
  });

  it('rewrites the first Host line and the display name above it', () => {
    const host = { type: 'ssh', id: 'x', parentId: 'f-my-servers', name: 'web', displayName: 'Web', host: 'h', user: null, sourceFile: '/f', rawBlock: '  # Web\nHost web www\n    HostName h\n', linkedAliases: ['www'], order: 0 } as HostItem;
    expect(duplicateBlock(host, ['web', 'www', 'web-2'], ['Web'])).toEqual({ alias: 'web-3', block: '  # Web-2\nHost web-3\n    HostName h\n' });
    expect(duplicateBlock({ ...host, rawBlock: '', displayName: null }, ['web'], [])).toEqual({ alias: 'web-2', block: 'Host web-2\n    HostName h\n' });
    expect(duplicateBlock({ ...host, rawBlock: 'Host web\n' }, ['web'], ['Web']).block).toBe('# Web-2\nHost web-2\n');
  });
});

describe('ProxyJump suggestions', () => {
  const cands = [
    { name: 'bastion', sourceFile: '/s/config' },
    { name: 'Bastion', sourceFile: '/s/work/config' },
    { name: 'jump', sourceFile: '/s/config' },
    { name: 'mybast', sourceFile: '/s/work/config' },
    { name: 'bast', sourceFile: '/s/config' },
    { name: 'self', sourceFile: '/s/work/config' },
  ];
  it.each([
    ['a, root@[Bast]:22', 'bast'],
    ['me@jump:2222', 'jump'],
    ['', ''],
  ])('query of %j is %j', (field, want) => expect(jumpQuery(field)).toBe(want));

  it('scores exact, prefix and contained matches, preferring the selected folder', () => {
    const names = (field: string, selected: string) => jumpSuggestions(field, cands, 'self', selected).map((c) => `${c.name}@${c.sourceFile}`);
    expect(names('bast', '/s/work/config')).toEqual(['bast@/s/config', 'Bastion@/s/work/config', 'mybast@/s/work/config']);
    expect(names('', '/s/config')).toEqual(['bast@/s/config', 'bastion@/s/config', 'jump@/s/config', 'mybast@/s/work/config']);
  });

  it('replaces the last entry and keeps the entries before it and its user', () => {
    expect(applyJump('a,b, me@bas', 'bastion')).toBe('a,b, me@bastion');
    expect(applyJump('ba', 'bastion')).toBe('bastion');
  });
});

describe('key paths', () => {
  it.each([
    ['', '~/.ssh'],
    ['~', '~/.ssh'],
    ['~/.ssh/work/', '~/.ssh/work'],
    ['C:\\Users\\u\\.ssh\\work', '~/.ssh/work'],
    ['/home/u/.SSH/a/b', '~/.ssh/a/b'],
    ['/home/u/.ssh', '~/.ssh'],
    ['/srv/keys', '/srv/keys'],
  ])('a key for %j goes to %j', (dir, want) => expect(keyDirectory(dir)).toBe(want));

  it('joins the key name without leading separators', () => {
    expect(keyName(' \\sub\\id_x ')).toBe('sub/id_x');
    expect(keyPath('/home/u/.ssh/work/', '/id_ed25519')).toBe('~/.ssh/work/id_ed25519');
    expect(folderDirectory('C:\\u\\.ssh\\w\\config')).toBe('C:/u/.ssh/w');
    expect(folderDirectory(null)).toBe('~/.ssh');
    expect(pickerStart('~/.ssh/id_rsa')).toBe('~/.ssh');
    expect(pickerStart('id_rsa')).toBeNull();
    expect(pickerStart('')).toBeNull();
  });

  it('shows and names folder files', () => {
    expect(folderDisplayPath('/home/u/.ssh/a/b/config')).toBe('a / b');
    expect(folderDisplayPath('/home/u/.ssh/config')).toBeNull();
    expect(folderDisplayPath('/elsewhere/config')).toBeNull();
    expect(newFolderFile('/home/u/.ssh/a/config', 'n', null, '/')).toBe('/home/u/.ssh/a/n/config');
    expect(newFolderFile(null, 'n', '/home/u/.ssh/config', '/')).toBe('/home/u/.ssh/n/config');
    expect(newFolderFile(null, 'n', null, '/')).toBeNull();
  });
});

describe('reorder', () => {
  const e = (name: string, position: number, group: string | null = null): SshHostEntry => ({
    name, display_name: null, host: name ? 'h' : '', user: null, group, source_file: group ? `/h/.ssh/${group}/config` : '/h/.ssh/config', raw_block: '', linked_aliases: null, position,
  });
  const items = buildTree([e('a', 0), e('', 1, 'g'), e('x', 0, 'g'), e('y', 2, 'g'), e('b', 3)], 'linux');
  const id = (n: string) => items.find((i) => i.name === n)!.id;

  it('moves among siblings only and saves one call per parent', () => {
    expect(moveItem(items, id('x'), id('a'), false)).toBe(items);
    let moved = moveItem(items, id('b'), id('a'), false);
    moved = moveItem(moved, id('x'), id('y'), true);
    expect(reorderCalls(moved)).toEqual([
      { parent_source_file: null, items: [{ type: 'host', name: 'b' }, { type: 'host', name: 'a' }, { type: 'folder', source_file: '/h/.ssh/g/config' }] },
      { parent_source_file: '/h/.ssh/g/config', items: [{ type: 'host', name: 'y' }, { type: 'host', name: 'x' }] },
    ]);
    expect(stepItem(items, id('a'), -1)).toBe(items);
    expect(reorderCalls(stepItem(items, id('a'), 1)).find((c) => c.parent_source_file === null)!.items[0]).toEqual({ type: 'folder', source_file: '/h/.ssh/g/config' });
    expect(moveItem(items, 'f-my-servers', 'f-local', false)).toBe(items);
    // Only the parents whose children changed order are saved.
    expect(changedReorderCalls(items, moveItem(items, id('b'), id('a'), false)).map((c) => c.parent_source_file)).toEqual([null]);
    expect(changedReorderCalls(items, moveItem(items, id('x'), id('y'), true)).map((c) => c.parent_source_file)).toEqual(['/h/.ssh/g/config']);
    expect(changedReorderCalls(items, items)).toEqual([]);
  });
});

describe('type-ahead', () => {
  const rows = ['Remote', 'web', 'www', 'work', 'db'].map((name, i) => ({ item: { type: 'ssh', id: String(i), name } as never, level: 0, hasChildren: false, expanded: false }));
  const label = (i: { name: string }) => i.name;
  it.each([
    ['0', 'w', '1'],
    ['1', 'w', '2'],
    ['1', 'ww', '2'],
    ['1', 'www', '2'],
    ['3', 'w', '1'],
    ['1', 'wo', '3'],
    ['2', 'ww', '3'],
    ['0', 'x', null],
  ])('from row %s, typing %j focuses %s', (from, typed, want) => {
    expect(findByPrefix(rows, from, typed, label as never)).toBe(want);
  });
});
