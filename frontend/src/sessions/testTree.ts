// A small config tree as get_session_hosts answers it, for the panel's and dialogs' tests.
import type { FakeBridge } from '../bridge';
import type { SshHostEntry, SshTreeNote } from './commands';

export const ROOT = '/home/u/.ssh/config';
export const WORK = '/home/u/.ssh/work/config';

export function entry(name: string, over: Partial<SshHostEntry> = {}): SshHostEntry {
  return {
    name,
    display_name: null,
    host: `${name}.example`,
    user: null,
    group: null,
    source_file: ROOT,
    raw_block: `Host ${name}\n    HostName ${name}.example\n`,
    linked_aliases: null,
    position: 0,
    ...over,
  };
}

export const WEB_BLOCK = '# Web server\nHost web www\n    HostName 10.0.0.1\n    User deploy\n    # a note\n    SetEnv A=1\n    IdentityFile ~/.ssh/id_web\n';

export function sampleTree(): SshHostEntry[] {
  return [
    entry('web', { position: 1, display_name: 'Web server', host: '10.0.0.1', user: 'deploy', raw_block: WEB_BLOCK, linked_aliases: ['www'] }),
    entry('www', { position: 1, host: '10.0.0.1', user: 'deploy', raw_block: WEB_BLOCK, linked_aliases: ['web'], display_name: 'Web server' }),
    { ...entry(''), host: '', raw_block: '', group: 'work', position: 8, source_file: WORK },
    entry('db', { group: 'work', position: 0, source_file: WORK }),
    entry('last', { position: 10 }),
  ];
}

// Answers the load commands from a tree the test may change.
export function serveTree(bridge: FakeBridge, tree: { entries: SshHostEntry[]; notes?: SshTreeNote[] }): void {
  bridge
    .handle('get_platform', () => 'linux')
    .handle('get_session_hosts', () => tree.entries)
    .handle('get_proxy_jump_hosts', () => tree.entries.filter((e) => e.name).map((e) => ({ name: e.name, source_file: e.source_file ?? '' })))
    .handle('get_session_tree_notes', () => tree.notes ?? [])
    .handle('log_message', () => null);
}
