// @vitest-environment jsdom
// The upload menu's three flows and the download of a selection, each through its overwrite
// question, with the status line and its cancel, against the fake bridge; and commonBasePath.
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { i18n } from '../i18n';
import { deferred, errorDialog, kit, LOCAL_A, mount, question, rowOf, SFTP, SFTP_KEYS, statusLine, tool, useMoveKit } from './moveTestKit';
import { commonBasePath } from './transferFlows';

useMoveKit();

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

async function openUploadMenu(pane: HTMLElement, item: 'File' | 'Files' | 'Folder'): Promise<void> {
  fireEvent.click(tool(pane, 'upload'));
  fireEvent.click(await screen.findByRole('menuitem', { name: item }));
}
describe('upload', () => {
  it('uploads one picked file into the selected folder, with the status line while it runs', async () => {
    const [p] = await mount(SFTP);
    const upload = deferred<null>();
    kit.bridge.handle('filer_pick_file_to_upload', () => '/local/dir/report 1.txt');
    kit.bridge.handle('check_existing_upload_file', () => false);
    kit.bridge.handle('filer_upload_file', () => upload.promise);
    fireEvent.click(rowOf(p, 'sub'));
    await openUploadMenu(p, 'File');
    await waitFor(() => expect(statusLine(p)).toBe('Uploading (1 / 1)'));
    expect(tool(p, 'upload').disabled).toBe(true);
    expect(kit.bridge.callsOf('check_existing_upload_file')).toEqual([{ ...SFTP_KEYS, localPath: '/local/dir/report 1.txt', remotePath: '/home/me/sub/report 1.txt' }]);
    expect(kit.bridge.callsOf('filer_upload_file')).toEqual([{ ...SFTP_KEYS, localPath: '/local/dir/report 1.txt', remotePath: '/home/me/sub/report 1.txt' }]);
    upload.resolve(null);
    // The pane shows the folder the file went to.
    await waitFor(() => expect(within(p).getByTestId('filer-path')).toHaveProperty('value', '/home/me/sub'));
    expect(statusLine(p)).toBeNull();
  });

  it('a cancelled picker ends the flow with nothing shown', async () => {
    const [p] = await mount(SFTP);
    const picker = deferred<string | null>();
    kit.bridge.handle('filer_pick_file_to_upload', () => picker.promise);
    await openUploadMenu(p, 'File');
    // The flag is set while the picker is open.
    await waitFor(() => expect(statusLine(p)).toBe('Uploading (1 / 1)'));
    await act(async () => picker.resolve(null));
    expect(statusLine(p)).toBeNull();
    expect(kit.bridge.callsOf('check_existing_upload_file')).toEqual([]);
  });

  it('asks about an existing file: No uploads nothing, Yes uploads it', async () => {
    const [p] = await mount(SFTP);
    kit.bridge.handle('filer_pick_file_to_upload', () => '/local/a.txt');
    kit.bridge.handle('check_existing_upload_file', () => true);
    kit.bridge.handle('filer_upload_file', () => null);
    await openUploadMenu(p, 'File');
    await waitFor(() => expect(question()!.textContent).toContain('File a.txt already exists.'));
    expect(statusLine(p)).toBeNull();
    fireEvent.click(within(question()!).getByRole('button', { name: 'No' }));
    expect(kit.bridge.callsOf('filer_upload_file')).toEqual([]);

    await openUploadMenu(p, 'File');
    await waitFor(() => expect(question()).not.toBeNull());
    fireEvent.click(within(question()!).getByRole('button', { name: 'Yes' }));
    await waitFor(() => expect(kit.bridge.callsOf('filer_upload_file')).toEqual([{ ...SFTP_KEYS, localPath: '/local/a.txt', remotePath: '/home/me/a.txt' }]));
  });

  it.each([
    ['files, one existing, named', 'Files' as const, ['/l/a.txt', '/l/new.txt'], ['a.txt'], 'a.txt'],
    ['files, several existing, counted', 'Files' as const, ['/l/a.txt', '/l/b.txt'], ['a.txt', 'b.txt'], '2 files'],
    ['a folder names its first existing entry', 'Folder' as const, ['/l/sub'], ['sub/inner.txt', 'sub/x'], 'sub/inner.txt'],
  ])('%s: Cancel uploads nothing at all, Yes uploads every path', async (_name, item, picked, existing, shown) => {
    const [p] = await mount(SFTP);
    kit.bridge.handle('filer_pick_files_to_upload', () => picked);
    kit.bridge.handle('filer_pick_folder_to_upload', () => picked[0]);
    kit.bridge.handle('check_existing_upload_items', () => existing);
    kit.bridge.handle('filer_upload_items', () => null);
    await openUploadMenu(p, item);
    await waitFor(() => expect(question()!.textContent).toContain(`File ${shown} already exists.`));
    expect(kit.bridge.callsOf('check_existing_upload_items')).toEqual([{ ...SFTP_KEYS, localPaths: picked, remoteDir: '/home/me' }]);
    fireEvent.click(within(question()!).getByRole('button', { name: 'No' }));
    expect(kit.bridge.callsOf('filer_upload_items')).toEqual([]);

    await openUploadMenu(p, item);
    await waitFor(() => expect(question()).not.toBeNull());
    fireEvent.click(within(question()!).getByRole('button', { name: 'Yes' }));
    await waitFor(() => expect(kit.bridge.callsOf('filer_upload_items')).toEqual([{ ...SFTP_KEYS, localPaths: picked, remoteDir: '/home/me' }]));
  });

  it('a failing check and a failing upload each show their error', async () => {
    const [p] = await mount(SFTP);
    kit.bridge.handle('filer_pick_files_to_upload', () => ['/l/a.txt']);
    kit.bridge.handle('check_existing_upload_items', () => {
      throw 'SSH test failed: Connection refused';
    });
    await openUploadMenu(p, 'Files');
    await waitFor(() => expect(kit.errors).toContain('Upload failed: SSH test failed: Connection refused'));
    expect(errorDialog()).toBe('Failed to upload: SSH test failed: Connection refused');
    expect(statusLine(p)).toBeNull();
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'OK' }));
    await waitFor(() => expect(errorDialog()).toBeNull());

    kit.bridge.handle('check_existing_upload_items', () => []);
    kit.bridge.handle('filer_upload_items', () => {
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
    kit.bridge.handle('filer_pick_files_to_upload', () => ['/l/big.bin']);
    kit.bridge.handle('check_existing_upload_items', () => []);
    kit.bridge.handle('filer_upload_items', () => upload.promise);
    kit.bridge.handle('cancel_transfer', () => {
      upload.reject('Transfer cancelled');
      return null;
    });
    await openUploadMenu(p, 'Files');
    await waitFor(() => expect(statusLine(p)).toBe('Uploading (1 / 1)'));
    act(() => kit.bridge.emit('transfer-progress', { pane_id: 5, file_index: 0, total_files: 1, current_bytes: 10, total_bytes: 100, filename: 'big.bin', progress_text: 'big.bin  10%' }));
    expect(statusLine(p)).toBe('big.bin  10%');
    fireEvent.click(within(p).getByTestId('transfer-spinner'));
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(errorDialog()).toBe('Failed to upload: Transfer cancelled'));
    expect(kit.bridge.callsOf('cancel_transfer')).toEqual([{ paneId: 5 }]);
    expect(statusLine(p)).toBeNull();
  });
});

describe('download', () => {
  it('downloads the selection below its common base path, with the status line while it runs', async () => {
    const [p] = await mount(SFTP);
    const download = deferred<null>();
    kit.bridge.handle('filer_pick_download_dir', () => '/local/saves');
    kit.bridge.handle('check_existing_download_files', () => []);
    kit.bridge.handle('filer_download_items', () => download.promise);
    fireEvent.click(rowOf(p, 'a.txt'));
    fireEvent.click(rowOf(p, 'sub'), { ctrlKey: true });
    fireEvent.click(tool(p, 'download'));
    await waitFor(() => expect(statusLine(p)).toBe('Downloading (1 / 2)'));
    expect(tool(p, 'download').disabled).toBe(true);
    expect(tool(p, 'upload').disabled).toBe(true);
    const args = { remotePaths: ['/home/me/a.txt', '/home/me/sub'], saveToDir: '/local/saves', basePath: '/home/me' };
    expect(kit.bridge.callsOf('check_existing_download_files')).toEqual([args]);
    expect(kit.bridge.callsOf('filer_download_items')).toEqual([{ ...SFTP_KEYS, ...args }]);
    const listings = kit.bridge.callsOf('filer_list_dir').length;
    await act(async () => download.resolve(null));
    expect(statusLine(p)).toBeNull();
    // The tree is not listed again after a download.
    expect(kit.bridge.callsOf('filer_list_dir')).toHaveLength(listings);
  });

  it('asks about existing files, and Yes starts the download with the question closed at once', async () => {
    const [p] = await mount(LOCAL_A);
    const download = deferred<null>();
    kit.bridge.handle('filer_pick_download_dir', () => '/local/saves');
    kit.bridge.handle('check_existing_download_files', () => ['a.txt', 'b.txt']);
    kit.bridge.handle('filer_download_items', () => download.promise);
    fireEvent.click(rowOf(p, 'a.txt'));
    fireEvent.click(rowOf(p, 'b.txt'), { ctrlKey: true });
    fireEvent.click(tool(p, 'download'));
    await waitFor(() => expect(question()!.textContent).toContain('File 2 files already exists.'));
    fireEvent.click(within(question()!).getByRole('button', { name: 'Yes' }));
    await waitFor(() => expect(statusLine(p)).toBe('Downloading (1 / 2)'));
    expect(question()).toBeNull();
    // A local pane names no pane id in the transfer command.
    expect(kit.bridge.callsOf('filer_download_items')).toEqual([
      { paneId: null, paneType: 'LocalFiler', shellType: 'bash', host: null, remotePaths: ['/home/me/a.txt', '/home/me/b.txt'], saveToDir: '/local/saves', basePath: '/home/me' },
    ]);
    await act(async () => download.reject('Permission denied (os error 13)'));
    expect(errorDialog()).toBe('Failed to download: Permission denied (os error 13)');
  });

  it.each([
    ['upload', 'filer_pick_file_to_upload', 'Failed to upload: '],
    ['download', 'filer_pick_download_dir', 'Failed to download: '],
  ] as const)('a %s picker that cannot open for want of a window says so, in either language', async (tool_, picker, prefix) => {
    const [p] = await mount(SFTP);
    kit.bridge.handle(picker, () => Promise.reject('No file dialog can be shown: this run has no window'));
    await act(() => i18n.changeLanguage('ja'));
    try {
      fireEvent.click(rowOf(p, 'a.txt'));
      if (tool_ === 'upload') {
        fireEvent.click(tool(p, 'upload'));
        fireEvent.click(await screen.findByRole('menuitem', { name: 'ファイル' }));
      } else {
        fireEvent.click(tool(p, 'download'));
      }
      await waitFor(() => expect(errorDialog()).toBe(`${prefix}ウィンドウのない実行のため、ファイルダイアログを表示できません。`));
      expect(statusLine(p)).toBeNull();
      expect(tool(p, tool_).disabled).toBe(false);
    } finally {
      await act(() => i18n.changeLanguage('en'));
    }
  });

  it('a cancelled folder picker downloads nothing', async () => {
    const [p] = await mount(SFTP);
    kit.bridge.handle('filer_pick_download_dir', () => null);
    fireEvent.click(rowOf(p, 'a.txt'));
    fireEvent.click(tool(p, 'download'));
    await waitFor(() => expect(kit.bridge.callsOf('filer_pick_download_dir')).toHaveLength(1));
    await waitFor(() => expect(tool(p, 'download').disabled).toBe(false));
    expect(kit.bridge.callsOf('check_existing_download_files')).toEqual([]);
    expect(statusLine(p)).toBeNull();
  });

  it('shows the texts in Japanese', async () => {
    await act(async () => void (await i18n.changeLanguage('ja')));
    const [p] = await mount(SFTP);
    kit.bridge.handle('filer_pick_files_to_upload', () => ['/l/a.txt', '/l/b.txt']);
    kit.bridge.handle('check_existing_upload_items', () => ['a.txt', 'b.txt']);
    fireEvent.click(tool(p, 'upload'));
    expect((await screen.findAllByRole('menuitem')).map((m) => m.textContent)).toEqual(['ファイル', '複数ファイル', 'フォルダ']);
    fireEvent.click(screen.getByRole('menuitem', { name: '複数ファイル' }));
    await waitFor(() => expect(screen.getByText('ファイルが既に存在します')).toBeTruthy());
    expect(document.body.textContent).toContain('ファイル 2件のファイル は既に存在します。');
  });
});

describe('files dropped on the window', () => {
  const LOCAL_SRV = { id: 2, type: 'LocalFiler' as const, path: '/srv' };
  const drag = (kind: 'enter' | 'over' | 'drop' | 'leave', paths: string[] = []) => act(() => kit.bridge.emit('drag-drop', { kind, paths }));
  const highlighted = (pane: HTMLElement) => pane.classList.contains('bq-filer-drag-over');

  it('go only to the pane the pointer entered last, into its selected folder; every pane shows the drag', async () => {
    const [a, b] = await mount(SFTP, LOCAL_SRV);
    kit.bridge.handle('check_existing_upload_items', () => []);
    kit.bridge.handle('filer_upload_items', () => null);
    fireEvent.mouseEnter(b);
    fireEvent.mouseEnter(a);
    fireEvent.click(rowOf(a, 'sub'));
    drag('over');
    expect([highlighted(a), highlighted(b)]).toEqual([true, true]);
    drag('drop', ['/l/x y.txt', '/l/-z']);
    await waitFor(() => expect(kit.bridge.callsOf('filer_upload_items')).toEqual([{ ...SFTP_KEYS, localPaths: ['/l/x y.txt', '/l/-z'], remoteDir: '/home/me/sub' }]));
    expect(kit.bridge.callsOf('check_existing_upload_items')).toEqual([{ ...SFTP_KEYS, localPaths: ['/l/x y.txt', '/l/-z'], remoteDir: '/home/me/sub' }]);
    await waitFor(() => expect([highlighted(a), highlighted(b)]).toEqual([false, false]));
  });

  it.each([
    ['one file selected: the current path', ['a.txt'], '/home/me'],
    ['two entries of one folder: that folder', ['a.txt', 'b.txt'], '/home/me'],
    ['nothing selected: the current path', [], '/home/me'],
  ])('target with %s', async (_name, select, want) => {
    const [p] = await mount(SFTP);
    kit.bridge.handle('check_existing_upload_items', () => []);
    kit.bridge.handle('filer_upload_items', () => null);
    fireEvent.mouseEnter(p);
    select.forEach((n, i) => fireEvent.click(rowOf(p, n), { ctrlKey: i > 0 }));
    drag('drop', ['/l/f']);
    await waitFor(() => expect(kit.bridge.callsOf('filer_upload_items')).toEqual([{ ...SFTP_KEYS, localPaths: ['/l/f'], remoteDir: want }]));
  });

  it('a drop without paths, or during a transfer, does nothing; existing targets are asked about', async () => {
    const [p] = await mount(SFTP);
    const upload = deferred<null>();
    kit.bridge.handle('check_existing_upload_items', ({ localPaths }) => (localPaths.length === 2 ? ['a.txt', 'b.txt'] : []));
    kit.bridge.handle('filer_upload_items', () => upload.promise);
    fireEvent.mouseEnter(p);
    drag('drop', []);
    drag('drop', ['/l/a.txt', '/l/b.txt']);
    await waitFor(() => expect(question()!.textContent).toContain('File 2 files already exists.'));
    fireEvent.click(within(question()!).getByRole('button', { name: 'Yes' }));
    await waitFor(() => expect(statusLine(p)).toBe('Uploading (1 / 2)'));
    drag('drop', ['/l/c.txt']);
    // The drop is taken on the next turn of the event loop, while the upload still runs.
    await act(() => new Promise((turn) => setTimeout(turn, 0)));
    await act(async () => upload.resolve(null));
    expect(kit.bridge.callsOf('check_existing_upload_items')).toHaveLength(1);
    expect(kit.bridge.callsOf('filer_upload_items')).toEqual([{ ...SFTP_KEYS, localPaths: ['/l/a.txt', '/l/b.txt'], remoteDir: '/home/me' }]);
  });

  it('a failing check is written to the console only', async () => {
    const [p] = await mount(SFTP);
    kit.bridge.handle('check_existing_upload_items', () => {
      throw 'SSH test failed: Connection refused';
    });
    fireEvent.mouseEnter(p);
    drag('drop', ['/l/a.txt']);
    await waitFor(() => expect(kit.errors).toContain('Drag drop upload failed: SSH test failed: Connection refused'));
    expect(errorDialog()).toBeNull();
    expect(statusLine(p)).toBeNull();
  });

  it("the pane's own drag events switch its highlight", async () => {
    const [p] = await mount(SFTP);
    fireEvent.dragOver(p);
    expect(highlighted(p)).toBe(true);
    fireEvent.dragLeave(p);
    expect(highlighted(p)).toBe(false);
    fireEvent.dragOver(p);
    fireEvent.drop(p);
    expect(highlighted(p)).toBe(false);
  });
});
