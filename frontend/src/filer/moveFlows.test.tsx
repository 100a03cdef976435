// @vitest-environment jsdom
// Copy, cut and paste between two panes that share one clipboard, the upload menu's three flows and
// the download of a selection, each through its overwrite question, against the fake bridge.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, setBridge } from '../bridge';
import { i18n, initI18n } from '../i18n';
import type { FilerPaneApi } from './actions';
import { FilerPane } from './FilerPane';
import './index';
import './MoveActions';
import { mayPaste } from './pasteFlow';
import { commonBasePath } from './transferFlows';
import type { DirListing, FileEntry, FilerClipboard, FilerPaneType } from './types';

function entry(name: string, over: Partial<FileEntry> = {}): FileEntry {
  return { name, is_dir: false, is_symlink: false, size: 0, created: '', modified: '', owner: null, group: null, attributes: null, ...over };
}

// A promise the test settles, for a command that is still running.
function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

let bridge: FakeBridge;
let dirs: Record<string, FileEntry[]>;
let errors: string[];
let clipboards: Array<FilerClipboard | null>;

beforeAll(() => {
  initI18n('en');
});
beforeEach(() => {
  bridge = new FakeBridge();
  setBridge(bridge);
  clipboards = [];
  dirs = {
    '/home/me': [entry('a.txt'), entry('b.txt'), entry('sub', { is_dir: true })],
    '/home/me/sub': [entry('inner.txt')],
    '/srv': [entry('dest', { is_dir: true })],
    '/srv/dest': [],
  };
  bridge.handle('get_host_mac_address', ({ host }) => (host === 'elsewhere' ? '02:00:00:00:00:99' : '02:00:00:00:00:01'));
  bridge.handle('verify_ssh_host_connection', () => null);
  bridge.handle('load_settings', () => ({ filer_column_widths: [] }) as never);
  bridge.handle('filer_list_dir', ({ path }): DirListing => {
    const p = path === '~' ? '/home/me' : path;
    if (!dirs[p]) throw `No such file or directory (os error 2): ${p}`;
    return { path: p, entries: dirs[p], error: null };
  });
  void i18n.changeLanguage('en');
  errors = [];
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation((...a: unknown[]) => void errors.push(a.map(String).join(' ')));
});
afterEach(() => {
  cleanup();
  setBridge(null);
  vi.restoreAllMocks();
});

interface PaneSpec {
  id: number;
  type: FilerPaneType;
  path: string;
  shell?: string;
  host?: string;
}

// Panes side by side sharing the workspace's one clipboard, as the workspace hands it to them.
function Workspace({ panes }: { panes: PaneSpec[] }) {
  const [clipboard, setClipboard] = useState<FilerClipboard | null>(null);
  return (
    <>
      {panes.map((p) => (
        <FilerPane
          key={p.id}
          paneId={p.id}
          paneType={p.type}
          initialPath={p.path}
          shellType={p.shell ?? 'bash'}
          host={p.host ?? ''}
          onPaneStatusChange={() => {}}
          clipboard={clipboard}
          onClipboardChange={(c) => {
            clipboards.push(c);
            setClipboard(c);
          }}
          onLlmContextChange={() => {}}
        />
      ))}
    </>
  );
}

const LOCAL_A: PaneSpec = { id: 1, type: 'LocalFiler', path: '/home/me' };
const LOCAL_B: PaneSpec = { id: 2, type: 'LocalFiler', path: '/srv' };

async function mount(...panes: PaneSpec[]): Promise<HTMLElement[]> {
  render(<Workspace panes={panes} />);
  const els = await waitFor(() => {
    const found = screen.getAllByTestId('filer-pane');
    expect(found).toHaveLength(panes.length);
    found.forEach((el) => expect(within(el).queryAllByTestId('filer-row').length).toBeGreaterThan(0));
    return found;
  });
  return els;
}

const rowOf = (pane: HTMLElement, name: string) => within(pane).getAllByTestId('filer-row').find((r) => within(r).getByTestId('filer-name').textContent === name)!;
const tool = (pane: HTMLElement, id: string) => pane.querySelector(`[data-action="${id}"]`) as HTMLButtonElement;
const press = (pane: HTMLElement, key: string) => fireEvent.keyDown(within(pane).getByTestId('filer-list'), { key, ctrlKey: true });
const question = () => (screen.queryByText('File Already Exists')?.closest('[role="dialog"]') ?? null) as HTMLElement | null;
const errorDialog = () => document.querySelector('.bq-filer-error-text')?.textContent ?? null;
const statusLine = (pane: HTMLElement) => within(pane).queryByTestId('transfer-status-text')?.textContent ?? null;

describe('may a pane paste', () => {
  const clip = (over: Partial<FilerClipboard>): FilerClipboard => ({
    paths: ['/x'],
    operation: 'copy',
    sourcePaneType: 'LocalFiler',
    sourceShellType: 'bash',
    sourceHost: null,
    sourceMacAddress: null,
    ...over,
  });
  const pane = (paneType: FilerPaneType, shellType: string, hostAddress: string | null) =>
    ({ model: { paneType, shellType, snapshot: () => ({ hostAddress }) } }) as unknown as FilerPaneApi;
  it.each([
    ['two local panes of one shell', clip({}), pane('LocalFiler', 'bash', 'm'), true],
    ['local panes of two shells', clip({ sourceShellType: 'cmd' }), pane('LocalFiler', 'wsl', 'm'), false],
    ['SFTP panes of two aliases with one address', clip({ sourcePaneType: 'SftpFiler', sourceHost: 'a', sourceMacAddress: 'm1' }), pane('SftpFiler', 'ssh', 'm1'), true],
    ['SFTP panes of two addresses', clip({ sourcePaneType: 'SftpFiler', sourceMacAddress: 'm1' }), pane('SftpFiler', 'ssh', 'm2'), false],
    ['SFTP source without an address', clip({ sourcePaneType: 'SftpFiler', sourceMacAddress: null }), pane('SftpFiler', 'ssh', null), false],
    ['SFTP panes with empty addresses', clip({ sourcePaneType: 'SftpFiler', sourceMacAddress: '' }), pane('SftpFiler', 'ssh', ''), false],
    ['local into SFTP', clip({}), pane('SftpFiler', 'bash', 'm'), false],
    ['SFTP into local', clip({ sourcePaneType: 'SftpFiler', sourceMacAddress: 'm' }), pane('LocalFiler', 'bash', 'm'), false],
    ['no clipboard', null, pane('LocalFiler', 'bash', 'm'), false],
  ])('%s', (_name, clipboard, target, want) => {
    expect(mayPaste(clipboard, target)).toBe(want);
  });
});

describe('commonBasePath', () => {
  it.each([
    [['/srv/a/x', '/srv/a/y'], '/srv/a'],
    [['/srv/a/x'], '/srv/a'],
    [['/srv/a', '/srv/a/x'], '/srv'],
    [['/srv/a/x', '/srv/b/y'], '/srv'],
    [['/x', '/y'], '/'],
    [['/x'], '/'],
    [['/srv//a/x/', '/srv/a/y'], '/srv/a'],
    [['/srv/ab', '/srv/a'], '/srv'],
    [[], '/cur'],
  ])('%j gives %s', (paths, want) => {
    expect(commonBasePath(paths, '/cur', '/')).toBe(want);
  });
});

describe('copy, cut and paste', () => {
  it('copies from one local pane into another; the clipboard stays for a second paste', async () => {
    const [a, b] = await mount(LOCAL_A, LOCAL_B);
    bridge.handle('check_existing_copy_items', () => []);
    bridge.handle('filer_copy_items', () => {
      dirs['/srv'] = [...dirs['/srv'], entry('a.txt')];
      return null;
    });
    fireEvent.click(rowOf(a, 'a.txt'));
    fireEvent.click(rowOf(a, 'b.txt'), { ctrlKey: true });
    press(a, 'c');
    expect(clipboards.at(-1)).toEqual({
      paths: ['/home/me/a.txt', '/home/me/b.txt'],
      operation: 'copy',
      sourcePaneType: 'LocalFiler',
      sourceShellType: 'bash',
      sourceHost: null,
      sourceMacAddress: '02:00:00:00:00:01',
    });
    press(b, 'v');
    await waitFor(() => expect(rowOf(b, 'a.txt')).toBeTruthy());
    const keys = { paneId: 2, paneType: 'LocalFiler', shellType: 'bash', host: null, srcPaths: ['/home/me/a.txt', '/home/me/b.txt'], destDir: '/srv' };
    expect(bridge.callsOf('check_existing_copy_items')).toEqual([keys]);
    expect(bridge.callsOf('filer_copy_items')).toEqual([keys]);
    expect(clipboards).toHaveLength(1);
    // Copied rows are not marked as cut.
    expect(rowOf(a, 'a.txt').className).not.toMatch(/cut/);

    // The toolbar's paste into the one selected folder.
    fireEvent.click(rowOf(b, 'dest'));
    fireEvent.click(tool(b, 'paste'));
    await waitFor(() => expect(bridge.callsOf('filer_copy_items')).toHaveLength(2));
    expect(bridge.callsOf('filer_copy_items')[1]).toMatchObject({ destDir: '/srv/dest' });
  });

  it('moves on a cut, empties the clipboard, and a second paste does nothing', async () => {
    const [a, b] = await mount(LOCAL_A, LOCAL_B);
    bridge.handle('check_existing_copy_items', () => []);
    bridge.handle('filer_move_items', () => null);
    fireEvent.click(rowOf(a, 'b.txt'));
    fireEvent.click(tool(a, 'cut'));
    // Every pane marks the cut rows.
    await waitFor(() => expect(rowOf(a, 'b.txt').className).toMatch(/cut/));
    fireEvent.click(rowOf(b, 'dest'));
    fireEvent.contextMenu(rowOf(b, 'dest'));
    fireEvent.click(screen.getByRole('menuitem', { name: /Paste/ }));
    await waitFor(() => expect(clipboards.at(-1)).toBeNull());
    expect(bridge.callsOf('filer_move_items')).toEqual([{ paneId: 2, paneType: 'LocalFiler', shellType: 'bash', host: null, srcPaths: ['/home/me/b.txt'], destDir: '/srv/dest' }]);
    expect(tool(b, 'paste').disabled).toBe(true);
    press(b, 'v');
    expect(bridge.callsOf('check_existing_copy_items')).toHaveLength(1);
  });

  it('asks before overwriting: No pastes nothing, Yes pastes into the target kept from the check', async () => {
    const [a, b] = await mount(LOCAL_A, LOCAL_B);
    bridge.handle('check_existing_copy_items', ({ srcPaths }) => (srcPaths.length === 1 ? ['a.txt'] : ['a.txt', 'b.txt']));
    bridge.handle('filer_copy_items', () => null);
    fireEvent.click(rowOf(a, 'a.txt'));
    press(a, 'c');
    fireEvent.click(rowOf(b, 'dest'));
    press(b, 'v');
    await waitFor(() => expect(question()).not.toBeNull());
    expect(question()!.textContent).toContain('File a.txt already exists.');
    fireEvent.click(within(question()!).getByRole('button', { name: 'No' }));
    expect(question()).toBeNull();
    expect(bridge.callsOf('filer_copy_items')).toEqual([]);

    fireEvent.click(rowOf(a, 'b.txt'), { ctrlKey: true });
    press(a, 'c');
    press(b, 'v');
    await waitFor(() => expect(question()!.textContent).toContain('File 2 files already exists.'));
    // The selection changing while the question is open does not move the paste.
    fireEvent.click(rowOf(b, 'dest'), { ctrlKey: true });
    fireEvent.click(within(question()!).getByRole('button', { name: 'Yes' }));
    await waitFor(() => expect(bridge.callsOf('filer_copy_items')).toHaveLength(1));
    expect(bridge.callsOf('filer_copy_items')[0]).toMatchObject({ srcPaths: ['/home/me/a.txt', '/home/me/b.txt'], destDir: '/srv/dest' });
    expect(question()).toBeNull();
  });

  it.each([
    ['a local clipboard in an SFTP pane', LOCAL_A, { id: 2, type: 'SftpFiler' as const, path: '/srv', host: 'box', shell: 'ssh' }],
    ['a clipboard of another machine', { id: 1, type: 'SftpFiler' as const, path: '/home/me', host: 'box', shell: 'ssh' }, { id: 2, type: 'SftpFiler' as const, path: '/srv', host: 'elsewhere', shell: 'ssh' }],
  ])('refuses %s and calls nothing', async (_name, from, to) => {
    const [a, b] = await mount(from, to);
    fireEvent.click(rowOf(a, 'a.txt'));
    press(a, 'c');
    press(b, 'v');
    await waitFor(() => expect(errorDialog()).toBe('Cannot paste items from a different server or pane type'));
    expect(bridge.callsOf('check_existing_copy_items')).toEqual([]);
  });

  it.each([
    ['the check', 'check_existing_copy_items' as const],
    ['the copy', 'filer_copy_items' as const],
  ])('shows the error text alone when %s fails', async (_name, failing) => {
    const [a, b] = await mount(LOCAL_A, LOCAL_B);
    bridge.handle('check_existing_copy_items', () => []);
    bridge.handle('filer_copy_items', () => null);
    bridge.handle(failing, () => {
      throw 'cp failed: Permission denied';
    });
    fireEvent.click(rowOf(a, 'a.txt'));
    press(a, 'c');
    press(b, 'v');
    await waitFor(() => expect(errorDialog()).toBe('cp failed: Permission denied'));
    expect(within(b).queryByTestId('transfer-status')).toBeNull();
  });
});

const SFTP: PaneSpec = { id: 5, type: 'SftpFiler', path: '/home/me', host: 'box', shell: 'ssh' };
const KEYS = { paneId: 5, paneType: 'SftpFiler', shellType: 'ssh', host: 'box' };

async function openUploadMenu(pane: HTMLElement, item: 'File' | 'Files' | 'Folder'): Promise<void> {
  fireEvent.click(tool(pane, 'upload'));
  fireEvent.click(await screen.findByRole('menuitem', { name: item }));
}

describe('upload', () => {
  it('uploads one picked file into the selected folder, with the status line while it runs', async () => {
    const [p] = await mount(SFTP);
    const upload = deferred<null>();
    bridge.handle('filer_pick_file_to_upload', () => '/local/dir/report 1.txt');
    bridge.handle('check_existing_upload_file', () => false);
    bridge.handle('filer_upload_file', () => upload.promise);
    fireEvent.click(rowOf(p, 'sub'));
    await openUploadMenu(p, 'File');
    await waitFor(() => expect(statusLine(p)).toBe('Uploading (1 / 1)'));
    expect(tool(p, 'upload').disabled).toBe(true);
    expect(bridge.callsOf('check_existing_upload_file')).toEqual([{ ...KEYS, localPath: '/local/dir/report 1.txt', remotePath: '/home/me/sub/report 1.txt' }]);
    expect(bridge.callsOf('filer_upload_file')).toEqual([{ ...KEYS, localPath: '/local/dir/report 1.txt', remotePath: '/home/me/sub/report 1.txt' }]);
    upload.resolve(null);
    // The pane shows the folder the file went to.
    await waitFor(() => expect(within(p).getByTestId('filer-path')).toHaveProperty('value', '/home/me/sub'));
    expect(statusLine(p)).toBeNull();
  });

  it('a cancelled picker ends the flow with nothing shown', async () => {
    const [p] = await mount(SFTP);
    const picker = deferred<string | null>();
    bridge.handle('filer_pick_file_to_upload', () => picker.promise);
    await openUploadMenu(p, 'File');
    // The flag is set while the picker is open.
    await waitFor(() => expect(statusLine(p)).toBe('Uploading (1 / 1)'));
    await act(async () => picker.resolve(null));
    expect(statusLine(p)).toBeNull();
    expect(bridge.callsOf('check_existing_upload_file')).toEqual([]);
  });

  it('asks about an existing file: No uploads nothing, Yes uploads it', async () => {
    const [p] = await mount(SFTP);
    bridge.handle('filer_pick_file_to_upload', () => '/local/a.txt');
    bridge.handle('check_existing_upload_file', () => true);
    bridge.handle('filer_upload_file', () => null);
    await openUploadMenu(p, 'File');
    await waitFor(() => expect(question()!.textContent).toContain('File a.txt already exists.'));
    expect(statusLine(p)).toBeNull();
    fireEvent.click(within(question()!).getByRole('button', { name: 'No' }));
    expect(bridge.callsOf('filer_upload_file')).toEqual([]);

    await openUploadMenu(p, 'File');
    await waitFor(() => expect(question()).not.toBeNull());
    fireEvent.click(within(question()!).getByRole('button', { name: 'Yes' }));
    await waitFor(() => expect(bridge.callsOf('filer_upload_file')).toEqual([{ ...KEYS, localPath: '/local/a.txt', remotePath: '/home/me/a.txt' }]));
  });

  it.each([
    ['files, one existing, named', 'Files' as const, ['/l/a.txt', '/l/new.txt'], ['a.txt'], 'a.txt'],
    ['files, several existing, counted', 'Files' as const, ['/l/a.txt', '/l/b.txt'], ['a.txt', 'b.txt'], '2 files'],
    ['a folder names its first existing entry', 'Folder' as const, ['/l/sub'], ['sub/inner.txt', 'sub/x'], 'sub/inner.txt'],
  ])('%s: Cancel uploads nothing at all, Yes uploads every path', async (_name, item, picked, existing, shown) => {
    const [p] = await mount(SFTP);
    bridge.handle('filer_pick_files_to_upload', () => picked);
    bridge.handle('filer_pick_folder_to_upload', () => picked[0]);
    bridge.handle('check_existing_upload_items', () => existing);
    bridge.handle('filer_upload_items', () => null);
    await openUploadMenu(p, item);
    await waitFor(() => expect(question()!.textContent).toContain(`File ${shown} already exists.`));
    expect(bridge.callsOf('check_existing_upload_items')).toEqual([{ ...KEYS, localPaths: picked, remoteDir: '/home/me' }]);
    fireEvent.click(within(question()!).getByRole('button', { name: 'No' }));
    expect(bridge.callsOf('filer_upload_items')).toEqual([]);

    await openUploadMenu(p, item);
    await waitFor(() => expect(question()).not.toBeNull());
    fireEvent.click(within(question()!).getByRole('button', { name: 'Yes' }));
    await waitFor(() => expect(bridge.callsOf('filer_upload_items')).toEqual([{ ...KEYS, localPaths: picked, remoteDir: '/home/me' }]));
  });

  it('a failing check is written to the console only; a failing upload shows its error', async () => {
    const [p] = await mount(SFTP);
    bridge.handle('filer_pick_files_to_upload', () => ['/l/a.txt']);
    bridge.handle('check_existing_upload_items', () => {
      throw 'SSH test failed: Connection refused';
    });
    await openUploadMenu(p, 'Files');
    await waitFor(() => expect(errors).toContain('Upload failed: SSH test failed: Connection refused'));
    expect(errorDialog()).toBeNull();
    expect(statusLine(p)).toBeNull();

    bridge.handle('check_existing_upload_items', () => []);
    bridge.handle('filer_upload_items', () => {
      throw 'Transfer cancelled';
    });
    // The context menu's upload item runs the files flow.
    fireEvent.contextMenu(within(p).getByTestId('filer-list'));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Upload' }));
    await waitFor(() => expect(errorDialog()).toBe('Failed to upload: Transfer cancelled'));
    expect(statusLine(p)).toBeNull();
  });

  it('cancel from the status line calls cancel_transfer for the pane; the flow then reports the cancelled upload', async () => {
    const [p] = await mount(SFTP);
    const upload = deferred<null>();
    bridge.handle('filer_pick_files_to_upload', () => ['/l/big.bin']);
    bridge.handle('check_existing_upload_items', () => []);
    bridge.handle('filer_upload_items', () => upload.promise);
    bridge.handle('cancel_transfer', () => {
      upload.reject('Transfer cancelled');
      return null;
    });
    await openUploadMenu(p, 'Files');
    await waitFor(() => expect(statusLine(p)).toBe('Uploading (1 / 1)'));
    act(() => bridge.emit('transfer-progress', { pane_id: 5, file_index: 0, total_files: 1, current_bytes: 10, total_bytes: 100, filename: 'big.bin', progress_text: 'big.bin  10%' }));
    expect(statusLine(p)).toBe('big.bin  10%');
    fireEvent.click(within(p).getByTestId('transfer-spinner'));
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(errorDialog()).toBe('Failed to upload: Transfer cancelled'));
    expect(bridge.callsOf('cancel_transfer')).toEqual([{ paneId: 5 }]);
    expect(statusLine(p)).toBeNull();
  });
});

describe('download', () => {
  it('downloads the selection below its common base path, with the status line while it runs', async () => {
    const [p] = await mount(SFTP);
    const download = deferred<null>();
    bridge.handle('filer_pick_download_dir', () => '/local/saves');
    bridge.handle('check_existing_download_files', () => []);
    bridge.handle('filer_download_items', () => download.promise);
    fireEvent.click(rowOf(p, 'a.txt'));
    fireEvent.click(rowOf(p, 'sub'), { ctrlKey: true });
    fireEvent.click(tool(p, 'download'));
    await waitFor(() => expect(statusLine(p)).toBe('Downloading (1 / 2)'));
    expect(tool(p, 'download').disabled).toBe(true);
    expect(tool(p, 'upload').disabled).toBe(true);
    const args = { remotePaths: ['/home/me/a.txt', '/home/me/sub'], saveToDir: '/local/saves', basePath: '/home/me' };
    expect(bridge.callsOf('check_existing_download_files')).toEqual([args]);
    expect(bridge.callsOf('filer_download_items')).toEqual([{ ...KEYS, ...args }]);
    const listings = bridge.callsOf('filer_list_dir').length;
    await act(async () => download.resolve(null));
    expect(statusLine(p)).toBeNull();
    // The tree is not listed again after a download.
    expect(bridge.callsOf('filer_list_dir')).toHaveLength(listings);
  });

  it('asks about existing files, and Yes starts the download with the question closed at once', async () => {
    const [p] = await mount(LOCAL_A);
    const download = deferred<null>();
    bridge.handle('filer_pick_download_dir', () => '/local/saves');
    bridge.handle('check_existing_download_files', () => ['a.txt', 'b.txt']);
    bridge.handle('filer_download_items', () => download.promise);
    fireEvent.click(rowOf(p, 'a.txt'));
    fireEvent.click(rowOf(p, 'b.txt'), { ctrlKey: true });
    fireEvent.click(tool(p, 'download'));
    await waitFor(() => expect(question()!.textContent).toContain('File 2 files already exists.'));
    fireEvent.click(within(question()!).getByRole('button', { name: 'Yes' }));
    await waitFor(() => expect(statusLine(p)).toBe('Downloading (1 / 2)'));
    expect(question()).toBeNull();
    // A local pane names no pane id in the transfer command.
    expect(bridge.callsOf('filer_download_items')).toEqual([
      { paneId: null, paneType: 'LocalFiler', shellType: 'bash', host: null, remotePaths: ['/home/me/a.txt', '/home/me/b.txt'], saveToDir: '/local/saves', basePath: '/home/me' },
    ]);
    await act(async () => download.reject('Permission denied (os error 13)'));
    expect(errorDialog()).toBe('Failed to download: Permission denied (os error 13)');
  });

  it('a cancelled folder picker downloads nothing', async () => {
    const [p] = await mount(SFTP);
    bridge.handle('filer_pick_download_dir', () => null);
    fireEvent.click(rowOf(p, 'a.txt'));
    fireEvent.click(tool(p, 'download'));
    await waitFor(() => expect(bridge.callsOf('filer_pick_download_dir')).toHaveLength(1));
    await waitFor(() => expect(tool(p, 'download').disabled).toBe(false));
    expect(bridge.callsOf('check_existing_download_files')).toEqual([]);
    expect(statusLine(p)).toBeNull();
  });

  it('shows the texts in Japanese', async () => {
    await act(async () => void (await i18n.changeLanguage('ja')));
    const [p] = await mount(SFTP);
    bridge.handle('filer_pick_files_to_upload', () => ['/l/a.txt', '/l/b.txt']);
    bridge.handle('check_existing_upload_items', () => ['a.txt', 'b.txt']);
    fireEvent.click(tool(p, 'upload'));
    expect((await screen.findAllByRole('menuitem')).map((m) => m.textContent)).toEqual(['ファイル', '複数ファイル', 'フォルダ']);
    fireEvent.click(screen.getByRole('menuitem', { name: '複数ファイル' }));
    await waitFor(() => expect(screen.getByText('ファイルが既に存在します')).toBeTruthy());
    expect(document.body.textContent).toContain('ファイル 2件のファイル は既に存在します。');
  });
});
