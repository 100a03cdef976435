import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge, setBridge } from '../bridge';
import { SessionStore } from './store';
import { entry, serveTree, WORK } from './testTree';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge();
  setBridge(bridge);
});
afterEach(() => setBridge(null));

describe('SessionStore', () => {
  it('names ~/.ssh/config from the first file under .ssh, even when a folder comes first', async () => {
    serveTree(bridge, { entries: [{ ...entry(''), host: '', raw_block: '', group: 'work', source_file: WORK }, entry('a', { group: 'work', source_file: WORK })] });
    const store = new SessionStore();
    expect(await store.load()).toBe(true);
    expect(store.snapshot().rootFile).toBe('/home/u/.ssh/config');
  });

  it('keeps the old tree when a load fails, and the first load’s duplicate notice across an overlapping load', async () => {
    const tree = { entries: [entry('a'), entry('a', { source_file: '/home/u/.ssh/x/config' })] };
    serveTree(bridge, tree);
    bridge.handle('get_proxy_jump_hosts', () => Promise.reject('walk failed'));
    const store = new SessionStore();
    await Promise.all([store.load(), store.load()]);
    const loaded = store.snapshot();
    expect(loaded.duplicates).toEqual(['a']);
    // A failed jump-host list counts as empty: the tree's own aliases are offered.
    expect(loaded.candidates.map((c) => c.name)).toEqual(['a', 'a']);
    bridge.handle('get_session_hosts', () => Promise.reject('gone'));
    expect(await store.load()).toBe(false);
    // The tree stays; the reason is kept for the panel to show.
    expect(store.snapshot()).toEqual({ ...loaded, loadError: 'gone' });
    expect(store.snapshot().items).toBe(loaded.items);
    expect(bridge.callsOf('log_message')).toEqual([{ msg: 'SessionPanel loadSshHosts error: gone' }]);
    store.dismissDuplicates();
    serveTree(bridge, tree);
    await store.load();
    expect(store.snapshot().duplicates).toEqual([]);
    expect(store.snapshot().loadError).toBeNull();
  });
});
