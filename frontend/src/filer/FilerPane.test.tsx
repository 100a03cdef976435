// @vitest-environment jsdom
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import type { FakeBridge } from '../bridge';
import { i18n } from '../i18n';
import { registerFilerAction, type FilerPaneApi } from './actions';
import { FilerPane } from './FilerPane';
import './index';
import { entry, paneTestBridge } from './paneTestKit';
import type { DirListing, FileEntry, TransferProgress } from './types';

const bridgeOf = paneTestBridge();
let bridge: FakeBridge;
let statuses: string[];
let dirs: Record<string, FileEntry[]>;

// The transfer flows are not part of the pane itself; a stand-in upload action hands the test the
// pane's functions, as the real flows get them.
let api: FilerPaneApi | null = null;
registerFilerAction({
  id: 'upload',
  label: 'filerPane.uploadButton',
  toolbar: { title: (_c, t) => t('filerPane.uploadButton'), enabled: () => true },
  run: (ctx) => void (api = ctx.pane),
});

beforeEach(() => {
  bridge = bridgeOf();
  statuses = [];
  api = null;
  dirs = { '/home/me': [entry('a.txt'), entry('sub', { is_dir: true })], '/home/me/sub': [entry('inner.txt')], '/home': [entry('me', { is_dir: true })] };
  bridge.handle('filer_list_dir', ({ path }): DirListing => {
    const p = path === '~' ? '/home/me' : path;
    if (!dirs[p]) throw `No such file or directory (os error 2): ${p}`;
    return { path: p, entries: dirs[p], error: null };
  });
});

async function mount(paneType: 'LocalFiler' | 'SftpFiler' = 'LocalFiler', paneId = 7) {
  render(
    <FilerPane
      paneId={paneId}
      paneType={paneType}
      shellType="bash"
      host={paneType === 'SftpFiler' ? 'box' : ''}
      onPaneStatusChange={(_id, s) => statuses.push(s)}
      clipboard={null}
      onClipboardChange={() => {}}
      onLlmContextChange={() => {}}
    />,
  );
  await waitFor(() => expect(screen.queryByTestId('filer-list')).not.toBeNull());
  fireEvent.click(document.querySelector('[data-action="upload"]')!);
  return api!;
}

const rowNames = () => screen.queryAllByTestId('filer-name').map((n) => n.textContent);
const rowEl = (name: string) => screen.getAllByTestId('filer-row').find((r) => within(r).getByTestId('filer-name').textContent === name)!;
const key = (k: string, extra: object = {}) => fireEvent.keyDown(screen.getByTestId('filer-list'), { key: k, ...extra });

describe('FilerPane', () => {
  it('shows every name as text, one row each', async () => {
    dirs['/home/me'] = [entry('<img src=x onerror=alert(1)>'), entry('two\nlines'), entry('-rf'), entry('a -> b', { is_symlink: true })];
    await mount();
    expect(rowNames()).toEqual(['-rf', '<img src=x onerror=alert(1)>', 'a -> b', 'two\u240alines']);
    expect(document.querySelector('img')).toBeNull();
    expect(within(rowEl('a -> b')).getByTitle('Symbolic Link').textContent).toBe(' → ');
    expect(statuses).toEqual(['Connected']);
  });

  it('navigates by double-click, Enter, Backspace, "↑" and the path bar', async () => {
    const model = (await mount()).model;
    fireEvent.doubleClick(rowEl('sub'));
    await waitFor(() => expect(rowNames()).toEqual(['inner.txt']));
    expect((screen.getByTestId('filer-path') as HTMLInputElement).value).toBe('/home/me/sub');
    key('Backspace');
    await waitFor(() => expect(model.snapshot().currentPath).toBe('/home/me'));
    fireEvent.click(await waitFor(() => rowEl('sub')));
    key('Enter');
    await waitFor(() => expect(model.snapshot().currentPath).toBe('/home/me/sub'));
    fireEvent.click(screen.getByTestId('filer-up'));
    await waitFor(() => expect(model.snapshot().currentPath).toBe('/home/me'));
    fireEvent.click(screen.getByTestId('filer-up'));
    await waitFor(() => expect(rowNames()).toEqual(['me']));
    fireEvent.change(screen.getByTestId('filer-path'), { target: { value: '/nowhere' } });
    expect(model.snapshot().currentPath).toBe('/home');
    fireEvent.keyDown(screen.getByTestId('filer-path'), { key: 'Enter' });
    await waitFor(() => expect(screen.getByTestId('filer-list-error').textContent).toBe('Error: No such file or directory (os error 2): /nowhere'));
    expect(statuses.at(-1)).toBe('Error');
  });

  it('expands with the chevron and the arrow keys, and selects with Shift+Arrow', async () => {
    const model = (await mount()).model;
    fireEvent.click(within(rowEl('sub')).getByTestId('filer-chevron'));
    await waitFor(() => expect(rowNames()).toEqual(['sub', 'inner.txt', 'a.txt']));
    fireEvent.click(rowEl('sub'));
    key('ArrowLeft');
    expect(rowNames()).toEqual(['sub', 'a.txt']);
    key('ArrowRight');
    expect(rowNames()).toEqual(['sub', 'inner.txt', 'a.txt']);
    key('ArrowDown', { shiftKey: true });
    expect(model.selectedPaths()).toEqual(['/home/me/sub/inner.txt', '/home/me/sub']);
  });

  it('shows a folder listed in part with its reason above its rows, and a subfolder that failed with its reason on its row', async () => {
    const partial = '2 entries could not be read: Permission denied (os error 13)';
    bridge.handle('filer_list_dir', ({ path }): DirListing => {
      const p = path === '~' ? '/home/me' : path;
      if (p === '/home/me/sub') throw 'Permission denied (os error 13)';
      return { path: p, entries: [entry('a.txt', { attributes: '?' }), entry('sub', { is_dir: true, attributes: '?' })], error: partial };
    });
    await mount();
    expect(screen.getByTestId('filer-list-error').textContent).toBe(`Error: ${partial}`);
    expect(rowNames()).toEqual(['sub', 'a.txt']);
    fireEvent.click(within(rowEl('sub')).getByTestId('filer-chevron'));
    await waitFor(() => expect(within(rowEl('sub')).getByTestId('filer-row-error').textContent).toBe('Permission denied (os error 13)'));
    expect(rowNames()).toEqual(['sub', 'a.txt']);
  });

  it('sorts by a header click and shows the direction', async () => {
    await mount();
    const name = within(screen.getByTestId('filer-header')).getByText(/^Name/);
    expect(name.textContent).toBe('Name ▲');
    fireEvent.click(name);
    expect(name.textContent).toBe('Name ▼');
    expect(rowNames()).toEqual(['a.txt', 'sub']);
  });

  it('draws only the rows in view of a directory of 10,000 entries', async () => {
    dirs['/home/me'] = Array.from({ length: 10000 }, (_, i) => entry(`f${String(i).padStart(5, '0')}`));
    const model = (await mount()).model;
    expect(model.snapshot().rows).toHaveLength(10000);
    expect(screen.getAllByTestId('filer-row').length).toBeLessThan(60);
    key('ArrowDown');
    for (let i = 0; i < 3; i++) key('ArrowDown', { shiftKey: true });
    expect(model.selectedPaths()).toEqual(['/home/me/f00003', '/home/me/f00002', '/home/me/f00001', '/home/me/f00000']);
  });

  it.each(['LocalFiler', 'SftpFiler'] as const)('a %s pane says it is loading while its start-up probes run, then lists', async (paneType) => {
    let answer: (address: string) => void = () => {};
    bridge.handle('get_host_mac_address', () => new Promise<string>((resolve) => (answer = resolve)));
    bridge.handle('verify_ssh_host_connection', () => null);
    render(
      <FilerPane paneId={3} paneType={paneType} shellType="bash" host={paneType === 'SftpFiler' ? 'box' : ''} onPaneStatusChange={(_i, s) => statuses.push(s)} clipboard={null} onClipboardChange={() => {}} onLlmContextChange={() => {}} />,
    );
    await waitFor(() => expect(bridge.callsOf('get_host_mac_address')).toHaveLength(1));
    expect(screen.getByText('Loading...')).toBeTruthy();
    expect(screen.queryByTestId('filer-list')).toBeNull();
    await act(async () => answer('02:00:00:00:00:02'));
    await waitFor(() => expect(rowNames()).toEqual(['sub', 'a.txt']));
    expect(screen.queryByText('Loading...')).toBeNull();
    expect(statuses).toEqual(['Connected']);
  });

  it.each([
    // A listing that answers with its own error (a folder the user may not read) and one that fails.
    ['/locked', () => ({ path: '/locked', entries: [], error: 'Permission denied (os error 13)' }), 'Error: Permission denied (os error 13)', 'Connected'],
    ['/gone', () => Promise.reject('No such file or directory (os error 2): /gone'), 'Error: No such file or directory (os error 2): /gone', 'Error'],
  ] as const)('a listing of %s that fails shows its error in the pane, not a spinner or an empty list', async (path, answer, shown, status) => {
    await mount();
    bridge.handle('filer_list_dir', answer as () => DirListing);
    fireEvent.change(screen.getByTestId('filer-path'), { target: { value: path } });
    fireEvent.keyDown(screen.getByTestId('filer-path'), { key: 'Enter' });
    await waitFor(() => expect(screen.getByTestId('filer-list-error').textContent).toBe(shown));
    expect(screen.queryByText('Loading...')).toBeNull();
    expect(statuses.at(-1)).toBe(status);
  });

  it('an SFTP pane whose log-in fails shows why', async () => {
    bridge.handle('verify_ssh_host_connection', () => {
      throw 'ssh: connect to host 127.0.0.1 port 1: Connection refused\n';
    });
    render(
      <FilerPane paneId={1} paneType="SftpFiler" host="gone" onPaneStatusChange={(_i, s) => statuses.push(s)} clipboard={null} onClipboardChange={() => {}} onLlmContextChange={() => {}} />,
    );
    const error = await screen.findByTestId('filer-list-error');
    expect(error.textContent).toBe('Error: ssh: connect to host 127.0.0.1 port 1: Connection refused');
    expect(statuses).toEqual(['Error']);
  });

  it('an SFTP pane whose log-in fails without a word shows the log-in request, in either language', async () => {
    bridge.handle('verify_ssh_host_connection', () => {
      throw '';
    });
    render(
      <FilerPane paneId={1} paneType="SftpFiler" host="gone" onPaneStatusChange={(_i, s) => statuses.push(s)} clipboard={null} onClipboardChange={() => {}} onLlmContextChange={() => {}} />,
    );
    const error = await screen.findByTestId('filer-list-error');
    expect(error.textContent).toBe('Error: Please log in once from the terminal');
    await act(async () => void (await i18n.changeLanguage('ja')));
    expect(error.textContent).toBe('Error: ターミナルで一度ログインしてください');
    expect(statuses).toEqual(['Error']);
  });

  it('shows the context menu items whose flows exist', async () => {
    await mount();
    fireEvent.contextMenu(rowEl('sub'), { clientX: 10, clientY: 10 });
    expect(screen.getAllByRole('menuitem').map((m) => m.textContent)).toEqual(['Open', 'New File', 'Mkdir', 'Delete', 'Rename', 'Properties', 'Upload']);
    fireEvent.click(screen.getByText('Open'));
    await waitFor(() => expect(rowNames()).toEqual(['inner.txt']));
    // A file opens in its local program.
    fireEvent.contextMenu(rowEl('inner.txt'), { clientX: 10, clientY: 10 });
    expect(screen.getAllByRole('menuitem').map((m) => m.textContent)).toEqual(['Open', 'New File', 'Mkdir', 'Delete', 'Rename', 'Properties', 'Upload']);
  });
});

// ---- the transfer status line and its cancel dialog

function progress(over: Partial<TransferProgress>): TransferProgress {
  return { pane_id: 7, file_index: 0, total_files: 1, current_bytes: 0, total_bytes: 0, filename: '', progress_text: '', ...over };
}
const line = () => screen.queryByTestId('transfer-status-text')?.textContent ?? null;
const emit = (p: TransferProgress) => act(() => bridge.emit('transfer-progress', p));

type Row = [string, (p: FilerPaneApi) => Promise<void>];
const transferCases: Row[] = [
  [
    "another pane's event leaves the line unchanged",
    async (p) => {
      act(() => p.transfers.begin('upload', 2));
      emit(progress({ pane_id: 8, file_index: 1, total_files: 2, progress_text: 'other 50%' }));
      expect(line()).toBe('Uploading (1 / 2)');
    },
  ],
  [
    'an scp event with empty text during an upload of three items, the second in progress',
    async (p) => {
      act(() => p.transfers.begin('upload', 3));
      emit(progress({ file_index: 1, total_files: 3, progress_text: '' }));
      expect(line()).toBe('Uploading (2 / 3)');
      emit(progress({ file_index: 1, total_files: 3, progress_text: 'big.iso   42%  420MB  10.0MB/s   00:58 ETA' }));
      expect(line()).toBe('big.iso   42%  420MB  10.0MB/s   00:58 ETA');
      expect(screen.getByTestId('transfer-status-text').getAttribute('dir')).toBe('ltr');
    },
  ],
  [
    'before any event a download shows the first of N',
    async (p) => {
      act(() => p.transfers.begin('download', 4));
      expect(line()).toBe('Downloading (1 / 4)');
    },
  ],
  [
    'busy alone shows Downloading (1 / 1) and the spinner ignores clicks',
    async (p) => {
      expect(line()).toBeNull();
      act(() => p.transfers.setBusy(true));
      expect(line()).toBe('Downloading (1 / 1)');
      fireEvent.click(screen.getByTestId('transfer-spinner'));
      expect(screen.queryByText('Cancel Transfer')).toBeNull();
    },
  ],
  [
    'a delete or a paste shows its own line, and its spinner asks to cancel it',
    async (p) => {
      let finish: () => void = () => {};
      let running: Promise<void> = Promise.resolve();
      act(() => void (running = p.transfers.withWork('delete', () => new Promise<void>((resolve) => (finish = resolve)))));
      expect(line()).toBe('Deleting…');
      fireEvent.click(screen.getByTestId('transfer-spinner'));
      expect(screen.getByText('Are you sure you want to cancel the file transfer?')).toBeTruthy();
      fireEvent.click(screen.getByText('Continue'));
      await act(async () => {
        finish();
        await running;
      });
      expect(line()).toBeNull();
      await act(async () => void (await i18n.changeLanguage('ja')));
      act(() => void (running = p.transfers.withWork('paste', () => new Promise<void>((resolve) => (finish = resolve)))));
      expect(line()).toBe('貼り付け中…');
      await act(async () => {
        finish();
        await running;
      });
    },
  ],
  [
    'a picker still open already shows the line with a clickable spinner',
    async (p) => {
      act(() => p.transfers.setPending('upload', true));
      expect(line()).toBe('Uploading (1 / 1)');
      fireEvent.click(screen.getByTestId('transfer-spinner'));
      expect(screen.getByText('Are you sure you want to cancel the file transfer?')).toBeTruthy();
    },
  ],
  [
    'Continue changes nothing',
    async (p) => {
      act(() => p.transfers.begin('upload', 1));
      fireEvent.click(screen.getByTestId('transfer-spinner'));
      fireEvent.click(screen.getByText('Continue'));
      expect(screen.queryByText('Cancel Transfer')).toBeNull();
      expect(line()).toBe('Uploading (1 / 1)');
      expect(bridge.callsOf('cancel_transfer')).toEqual([]);
    },
  ],
  [
    'Cancel clears the flags before it calls cancel_transfer',
    async (p) => {
      let seen: unknown = 'not called';
      bridge.handle('cancel_transfer', () => {
        seen = { ...p.transfers.snapshot() };
        return null;
      });
      act(() => p.transfers.begin('download', 2));
      fireEvent.click(screen.getByTestId('transfer-spinner'));
      fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
      await waitFor(() => expect(bridge.callsOf('cancel_transfer')).toEqual([{ paneId: 7 }]));
      expect(seen).toEqual({ progress: null, uploading: false, downloading: false, busy: false, work: null, cancelDialogOpen: false });
      expect(line()).toBeNull();
      expect(screen.queryByText('Error')).toBeNull();
    },
  ],
  [
    'a failing cancel shows the error dialog',
    async (p) => {
      bridge.handle('cancel_transfer', () => {
        throw 'No transfer in progress for pane 7';
      });
      act(() => p.transfers.begin('upload', 1));
      fireEvent.click(screen.getByTestId('transfer-spinner'));
      fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
      expect(await screen.findByText('Failed to cancel transfer: No transfer in progress for pane 7')).toBeTruthy();
      expect(screen.getByText('Error')).toBeTruthy();
    },
  ],
  [
    'the Japanese texts',
    async (p) => {
      await act(async () => void (await i18n.changeLanguage('ja')));
      act(() => p.transfers.begin('upload', 3));
      expect(line()).toBe('アップロード中（1 / 3）');
      act(() => p.transfers.end('upload'));
      act(() => p.transfers.begin('download', 2));
      expect(line()).toBe('ダウンロード中（1 / 2）');
      fireEvent.click(screen.getByTestId('transfer-spinner'));
      expect(screen.getByText('転送をキャンセル')).toBeTruthy();
      expect(screen.getByText('ファイルの転送をキャンセルしますか？')).toBeTruthy();
      expect(screen.getByRole('button', { name: 'キャンセル' })).toBeTruthy();
      expect(screen.getByRole('button', { name: '続行' })).toBeTruthy();
    },
  ],
];

describe('TransferStatusLine and TransferCancelDialog', () => {
  it.each(transferCases)('%s', async (_name, run) => {
    await run(await mount());
  });

  it('renders a server-chosen progress text as text', async () => {
    const p = await mount();
    act(() => p.transfers.begin('download', 1));
    emit(progress({ progress_text: '<b>x</b> 10%' }));
    expect(line()).toBe('<b>x</b> 10%');
    expect(screen.getByTestId('transfer-status').querySelector('b')).toBeNull();
  });
});
