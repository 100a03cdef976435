import { describe, expect, it } from 'vitest';
import type { FilerLlmNode } from '../workspace';
import { buildConversation, collectTerminalHistory, formatFilerContext, isLocalEndpoint } from './paneContext';

describe('isLocalEndpoint', () => {
  it.each([
    ['http://127.0.0.1:1234/v1', true],
    ['http://localhost:8080', true],
    ['http://[::1]:8080/v1', true],
    ['http://10.1.2.3/v1', true],
    ['http://172.16.0.1/v1', true],
    ['http://172.31.0.1/v1', true],
    ['http://172.32.0.1/v1', false],
    ['http://172.15.0.1/v1', false],
    ['http://192.168.0.10/v1', true],
    ['http://192.169.0.10/v1', false],
    ['http://[fd12::1]/v1', true],
    ['http://[fc00::1]/v1', true],
    ['http://[fe80::1]/v1', true],
    ['http://[fec0::1]/v1', false],
    ['http://fd.example.com/v1', false],
    ['https://api.example.com/v1', false],
    ['not a url', false],
    ['', false],
  ])('%s is local: %s', (url, local) => {
    expect(isLocalEndpoint(url)).toBe(local);
  });
});

describe('collectTerminalHistory', () => {
  it('keeps the last n non-blank lines, cleaned of escapes and trailing blanks', () => {
    const lines = ['old', '\x1b[1;32muser@host\x1b[0m:~$ ls   ', '   ', 'a.txt\x1b=  b.txt', '', '\x1b[Kdone \x1b'];
    expect(collectTerminalHistory(lines, 5)).toBe('user@host:~$ ls\na.txt  b.txt\ndone');
    expect(collectTerminalHistory(lines, 1)).toBe('done');
    expect(collectTerminalHistory(lines, 100)).toBe('old\nuser@host:~$ ls\na.txt  b.txt\ndone');
    expect(collectTerminalHistory([], 10)).toBe('');
  });
  // A fresh or cleared screen: a prompt and one line of output at the top, the rest blank rows.
  const cleared = (rows: number, top: string[]) => [...top, ...Array<string>(rows - top.length).fill('')];
  it.each([
    ['a cleared screen taller than n', cleared(37, ['$ echo ERROR: disk full', 'ERROR: disk full', '$']), 30, -1,
      '$ echo ERROR: disk full\nERROR: disk full\n$'],
    ['n counts back from the last text', [...Array.from({ length: 10 }, (_, i) => `l${i}`), ...cleared(20, [])], 3, 4,
      'l7\nl8\nl9'],
    ['the cursor row below the text counts', cleared(40, ['a', 'b']), 3, 3, 'b'],
    ['text below the cursor counts', cleared(40, ['top', ...Array<string>(9).fill(''), 'status']), 2, 0, 'status'],
    ['rows holding only escapes are blank', ['x', '\x1b[K', '   '], 1, -1, 'x'],
    ['a cursor past the buffer reads to its end', ['x', 'y'], 1, 99, 'y'],
    ['an empty buffer', [], 30, 0, ''],
  ])('%s', (_name, lines, n, cursorRow, expected) => {
    expect(collectTerminalHistory(lines, n, cursorRow)).toBe(expected);
  });
  it('reads 80 lines by default', () => {
    const lines = Array.from({ length: 100 }, (_, i) => `l${i}`);
    expect(collectTerminalHistory(lines).split('\n')).toHaveLength(80);
    expect(collectTerminalHistory(lines).startsWith('l20\n')).toBe(true);
  });
});

const node = (over: Partial<FilerLlmNode>): FilerLlmNode => ({
  name: 'x',
  path: '/x',
  kind: 'file',
  isDir: false,
  isSymlink: false,
  depth: 0,
  expanded: false,
  loaded: false,
  size: -1,
  created: '',
  modified: '',
  owner: '',
  group: '',
  attributes: '',
  ...over,
});

describe('formatFilerContext', () => {
  it('writes every line exactly', () => {
    const dir = node({ name: 'src', path: '/home/u/src', kind: 'directory', isDir: true, expanded: true, loaded: true, size: 0, owner: 'u', group: 'g' });
    const file = node({ name: 'a.txt', path: '/home/u/a.txt', size: 12, modified: '2024-01-02', attributes: 'rw-r--r--' });
    const child = node({ name: 'm.c', path: '/home/u/src/m.c', depth: 1, isSymlink: true });
    const text = formatFilerContext({
      paneType: 'LocalFiler',
      currentPath: '/home/u',
      shellType: 'bash',
      host: null,
      entries: [dir, file],
      visibleNodes: [dir, child, file],
      selectedNodes: [],
      selectedPaths: [],
    });
    expect(text).toBe(
      [
        'ファイラー文脈:',
        'ペイン種別: LocalFiler',
        'シェル種別: bash',
        '接続先: ',
        '開いているディレクトリ: /home/u',
        '',
        '選択中のノード:',
        'なし',
        '',
        '開いているディレクトリ直下のディレクトリ一覧:',
        '- /home/u/src (name=src, directory, is_dir=true, is_symlink=false, 0 bytes, owner=u, group=g, expanded=true, loaded=true)',
        '',
        '開いているディレクトリ直下のファイル一覧:',
        '- /home/u/a.txt (name=a.txt, file, is_dir=false, is_symlink=false, 12 bytes, modified=2024-01-02, attr=rw-r--r--)',
        '',
        '現在描画済みのノード一覧:',
        '- /home/u/src (name=src, directory, is_dir=true, is_symlink=false, 0 bytes, owner=u, group=g, expanded=true, loaded=true)',
        '  - /home/u/src/m.c (name=m.c, file, is_dir=false, is_symlink=true)',
        '- /home/u/a.txt (name=a.txt, file, is_dir=false, is_symlink=false, 12 bytes, modified=2024-01-02, attr=rw-r--r--)',
      ].join('\n'),
    );
  });
});

describe('buildConversation', () => {
  it('adds the request and a non-blank answer', () => {
    const earlier = [{ role: 'user' as const, content: 'q0' }, { role: 'assistant' as const, content: 'a0' }];
    expect(buildConversation({ conversation: earlier, userInput: 'q1', content: 'a1' })).toEqual([
      ...earlier,
      { role: 'user', content: 'q1' },
      { role: 'assistant', content: 'a1' },
    ]);
    expect(buildConversation({ conversation: [], userInput: 'q', content: '  \n' })).toEqual([{ role: 'user', content: 'q' }]);
  });
});
