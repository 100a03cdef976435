import { describe, expect, it } from 'vitest';
import { duplicateBlock, nextName } from './duplicate';
import { folderDirectory, folderDisplayPath, keyDirectory, keyName, keyPath, newFolderFile, pickerStart } from './paths';
import { applyJump, jumpQuery, jumpSuggestions } from './proxyJump';
import { canDropBeside, changedReorderCalls, moveItem, reorderCalls, stepItem } from './reorder';
import { buildTree, type HostItem, type TreeItem } from './tree';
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
  const ROOT = '/h/.ssh/config';
  const VM = '/h/.vm/ssh/config';
  const EXTRA = '/h/.ssh/extra.conf';
  const e = (name: string, position: number, group: string | null = null, file?: string | null): SshHostEntry => ({
    name, display_name: null, host: name ? 'h' : '', user: null, group, source_file: file !== undefined ? file : group ? `/h/.ssh/${group}/config` : ROOT, raw_block: '', linked_aliases: null, position,
  });
  const items = buildTree([e('a', 0), e('', 1, 'g'), e('x', 0, 'g'), e('y', 2, 'g'), e('b', 3)], 'linux');
  const id = (n: string) => items.find((i) => i.name === n)!.id;

  it('moves among siblings only and saves one call per file', () => {
    expect(moveItem(items, id('x'), id('a'), false, ROOT)).toBe(items);
    let moved = moveItem(items, id('b'), id('a'), false, ROOT);
    moved = moveItem(moved, id('x'), id('y'), true, ROOT);
    expect(reorderCalls(moved, ROOT)).toEqual([
      { parent_source_file: null, items: [{ type: 'host', name: 'b' }, { type: 'host', name: 'a' }, { type: 'folder', source_file: '/h/.ssh/g/config' }] },
      { parent_source_file: '/h/.ssh/g/config', items: [{ type: 'host', name: 'y' }, { type: 'host', name: 'x' }] },
    ]);
    expect(stepItem(items, id('a'), -1, ROOT)).toBe(items);
    expect(reorderCalls(stepItem(items, id('a'), 1, ROOT), ROOT).find((c) => c.parent_source_file === null)!.items[0]).toEqual({ type: 'folder', source_file: '/h/.ssh/g/config' });
    expect(moveItem(items, 'f-my-servers', 'f-local', false, ROOT)).toBe(items);
    // Only the files whose entries changed order are saved.
    expect(changedReorderCalls(items, moveItem(items, id('b'), id('a'), false, ROOT), ROOT).map((c) => c.parent_source_file)).toEqual([null]);
    expect(changedReorderCalls(items, moveItem(items, id('x'), id('y'), true, ROOT), ROOT).map((c) => c.parent_source_file)).toEqual(['/h/.ssh/g/config']);
    expect(changedReorderCalls(items, items, ROOT)).toEqual([]);
  });

  // ~/.ssh/config includes a file of another tool (v1, v2), a file beside it (x1) and a folder, then
  // holds three hosts: all but the folder's host stand at the top level, each file's by its own lines.
  const mixed = buildTree(
    [e('v1', 0, null, VM), e('v2', 3, null, VM), e('x1', 0, null, EXTRA), e('', 2, 'g'), e('gx', 0, 'g'), e('a', 4), e('b', 6), e('c', 8), e('odd', 10, null, null)],
    'linux',
  );
  const mid = (n: string) => mixed.find((i) => i.name === n)!.id;
  type Step = ['move', string, string, boolean] | ['step', string, -1 | 1];
  const host = (name: string) => ({ type: 'host', name });
  const G = { type: 'folder', source_file: '/h/.ssh/g/config' };
  it.each<[string, Step[], Array<{ parent_source_file: string | null; items: unknown[] }>]>([
    ['a host of ~/.ssh/config moved: only that file is sent, with its own entries', [['move', 'c', 'a', false]], [{ parent_source_file: null, items: [G, host('c'), host('a'), host('b')] }]],
    ['one included host above the other: sent for its own file', [['move', 'v2', 'v1', false]], [{ parent_source_file: VM, items: [host('v2'), host('v1')] }]],
    ['both files changed: one call each, in the order the files first show', [['move', 'b', 'a', false], ['step', 'v1', 1]], [{ parent_source_file: VM, items: [host('v2'), host('v1')] }, { parent_source_file: null, items: [G, host('b'), host('a'), host('c')] }]],
    ['a step passes rows of other files and lands among its own', [['step', 'a', -1]], [{ parent_source_file: null, items: [host('a'), G, host('b'), host('c')] }]],
    ['a host dropped among the hosts of another file does not move', [['move', 'a', 'v1', false], ['move', 'x1', 'b', true], ['move', 'v2', 'c', true], ['move', 'odd', 'c', false]], []],
    ['the only host of its file has nowhere to step', [['step', 'x1', 1], ['step', 'x1', -1], ['step', 'odd', -1]], []],
  ])('%s', (_name, steps, calls) => {
    let now: readonly TreeItem[] = mixed;
    for (const s of steps) now = s[0] === 'move' ? moveItem(now, mid(s[1]), mid(s[2]), s[3], ROOT) : stepItem(now, mid(s[1]), s[2], ROOT);
    if (calls.length === 0) expect(now).toBe(mixed);
    expect(changedReorderCalls(mixed, now, ROOT)).toEqual(calls);
  });

  it('offers a drop only beside a sibling of the same file', () => {
    const item = (n: string) => mixed.find((i) => i.name === n)!;
    const offered = (from: string) => mixed.filter((t) => canDropBeside(item(from), t, ROOT)).map((t) => t.name);
    expect(offered('a')).toEqual(['g', 'b', 'c']);
    expect(offered('v1')).toEqual(['v2']);
    expect(offered('x1')).toEqual([]);
    expect(offered('odd')).toEqual([]);
    expect(offered('gx')).toEqual([]);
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
