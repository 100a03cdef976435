// @vitest-environment jsdom
// Opening a file of a pane and the question after its copy was saved, with the fake bridge: one
// question per change however many panes are open, Yes / Yes to All / No / No to All, a failed
// send-back leaving the question open, and names shown as text.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import type { FakeBridge } from '../bridge';
import { i18n } from '../i18n';
import { FilerPane } from './FilerPane';
import './index';
import type { FileChangedPayload } from './openFileCommands';
import { entry as kitEntry, paneTestBridge } from './paneTestKit';
import type { DirListing, FileEntry } from './types';

const entry = (name: string, over: Partial<FileEntry> = {}) => kitEntry(name, { size: 1, ...over });

const bridgeOf = paneTestBridge();
let bridge: FakeBridge;
let uploadFailure: string | null;
let remoteSize: number;
// The native side's answer while the remote file differs from the one opened (until sent with force).
let remoteChanged: boolean;

beforeEach(() => {
  bridge = bridgeOf();
  uploadFailure = null;
  remoteSize = 1;
  remoteChanged = false;
  bridge.handle('verify_ssh_host_connection', () => null);
  bridge.handle('filer_list_dir', ({ path }): DirListing => {
    const p = path === '~' ? '/srv' : path;
    return { path: p, entries: [entry('notes.txt', { size: remoteSize }), entry('<b>x</b>.txt'), entry('dir', { is_dir: true })], error: null };
  });
  bridge.handle('filer_open_file', ({ remotePath }) => {
    if (remotePath.endsWith('x</b>.txt')) throw 'Permission denied (os error 13)';
    return null;
  });
  bridge.handle('filer_upload_opened_file', ({ force }) => {
    if (uploadFailure) throw uploadFailure;
    if (remoteChanged && !force) throw 'The file changed on the server since it was opened: /srv/notes.txt';
    remoteSize = 42;
    return null;
  });
});

async function mountPanes(ids: number[]) {
  render(
    <>
      {ids.map((id) => (
        <FilerPane key={id} paneId={id} paneType="SftpFiler" shellType="ssh" host="web" onPaneStatusChange={() => {}} clipboard={null} onClipboardChange={() => {}} onLlmContextChange={() => {}} />
      ))}
    </>,
  );
  await waitFor(() => expect(screen.getAllByTestId('filer-pane').every((p) => within(p).queryAllByTestId('filer-name').length === 3)).toBe(true));
}

const pane = (i = 0) => screen.getAllByTestId('filer-pane')[i];
const rowEl = (name: string, i = 0) => within(pane(i)).getAllByTestId('filer-row').find((r) => within(r).getByTestId('filer-name').textContent === name)!;
const dialogs = () => screen.queryAllByRole('dialog');
const change = (over: Partial<FileChangedPayload> = {}): FileChangedPayload => ({
  temp_path: '/run/opened-files/aa/notes.txt',
  remote_path: '/srv/notes.txt',
  pane_id: 5,
  pane_type: 'SftpFiler',
  shell_type: 'ssh',
  host: 'web',
  ...over,
});
const emit = (p: FileChangedPayload) => act(() => bridge.emit('file-changed', p));
const answer = async (text: string) => {
  fireEvent.click(within(dialogs()[0]).getByRole('button', { name: text }));
  await act(async () => {});
};

describe('open flow', () => {
  it('Enter opens the selected file once with the pane target; a failure is shown', async () => {
    await mountPanes([5]);
    fireEvent.click(rowEl('notes.txt'));
    fireEvent.keyDown(within(pane()).getByTestId('filer-list'), { key: 'Enter' });
    await waitFor(() => expect(bridge.callsOf('filer_open_file')).toHaveLength(1));
    expect(bridge.callsOf('filer_open_file')[0]).toEqual({ paneId: 5, paneType: 'SftpFiler', shellType: 'ssh', host: 'web', remotePath: '/srv/notes.txt' });

    fireEvent.doubleClick(rowEl('<b>x</b>.txt'));
    await waitFor(() => expect(document.querySelector('.bq-filer-error-text')?.textContent).toBe('Failed to open file: Permission denied (os error 13)'));
  });

  it('"Open" of the context menu on a file opens it', async () => {
    await mountPanes([5]);
    fireEvent.contextMenu(rowEl('notes.txt'));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Open' }));
    await waitFor(() => expect(bridge.callsOf('filer_open_file')).toHaveLength(1));
  });
});

describe('changed-file question', () => {
  it('one change asks once in the opener pane of two; Yes sends the payload unchanged and refreshes the row', async () => {
    await mountPanes([4, 5]);
    expect(bridge.listenerCount('file-changed')).toBe(1);
    emit(change());
    expect(dialogs()).toHaveLength(1);
    expect(within(pane(1)).getByRole('dialog')).toBeTruthy();
    expect(screen.getByTestId('file-changed-message').textContent).toBe('Upload notes.txt to remote?');
    await answer('Yes');
    expect(bridge.callsOf('filer_upload_opened_file')).toEqual([
      { paneId: 5, paneType: 'SftpFiler', shellType: 'ssh', tempPath: '/run/opened-files/aa/notes.txt', remotePath: '/srv/notes.txt', host: 'web' },
    ]);
    await waitFor(() => expect(dialogs()).toHaveLength(0));
    await waitFor(() => expect(within(rowEl('notes.txt', 0)).getByText('42.0B')).toBeTruthy());
  });

  it('a change of a file opened in a pane that is gone asks in another pane', async () => {
    await mountPanes([4]);
    emit(change({ pane_id: 9 }));
    expect(within(pane(0)).getByRole('dialog')).toBeTruthy();
  });

  it('a change while the question is open is not asked again; after No it is asked on its next change', async () => {
    await mountPanes([5]);
    emit(change());
    emit(change());
    expect(dialogs()).toHaveLength(1);
    await answer('No');
    expect(dialogs()).toHaveLength(0);
    emit(change());
    expect(dialogs()).toHaveLength(1);
    expect(bridge.callsOf('filer_upload_opened_file')).toHaveLength(0);
  });

  it('Yes to All sends later changes without asking; No to All never asks again; other files are still asked', async () => {
    await mountPanes([5]);
    emit(change());
    await answer('Yes to All');
    await waitFor(() => expect(dialogs()).toHaveLength(0));
    emit(change());
    await waitFor(() => expect(bridge.callsOf('filer_upload_opened_file')).toHaveLength(2));
    expect(dialogs()).toHaveLength(0);

    const other = change({ temp_path: '/run/opened-files/bb/other.txt', remote_path: '/srv/other.txt' });
    emit(other);
    await answer('No to All');
    emit(other);
    expect(dialogs()).toHaveLength(0);
    expect(bridge.callsOf('filer_upload_opened_file')).toHaveLength(2);
  });

  it('a failed send-back shows the error and keeps the question open', async () => {
    await mountPanes([5]);
    uploadFailure = 'Temporary file not found: /run/x';
    emit(change());
    await answer('Yes');
    await waitFor(() => expect(document.querySelector('.bq-filer-error-text')?.textContent).toBe('Failed to upload file: Temporary file not found: /run/x'));
    expect(screen.getByTestId('file-changed-message')).toBeTruthy();
  });

  it('Enter answers Yes, Escape No; the name is shown as text', async () => {
    await mountPanes([5]);
    emit(change({ remote_path: '/srv/<img src=x onerror=alert(1)>', temp_path: '/t/1' }));
    expect(screen.getByTestId('file-changed-message').textContent).toBe('Upload <img src=x onerror=alert(1)> to remote?');
    expect(document.querySelector('img')).toBeNull();
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(dialogs()).toHaveLength(0);
    emit(change());
    fireEvent.keyDown(document.body, { key: 'Enter' });
    await waitFor(() => expect(bridge.callsOf('filer_upload_opened_file')).toHaveLength(1));
    await waitFor(() => expect(dialogs()).toHaveLength(0));
  });

  it('a remote file changed since the open is asked about; Overwrite sends again with force, Cancel sends nothing', async () => {
    await mountPanes([5]);
    remoteChanged = true;
    emit(change());
    await answer('Yes');
    await waitFor(() => expect(screen.getByTestId('remote-changed-message').textContent).toBe('The file changed on the server since you opened it. Overwrite it?'));
    expect(screen.queryByTestId('file-changed-message')).toBeNull();
    expect(document.querySelector('.bq-filer-error-text')).toBeNull();
    // Enter does not overwrite someone else's change.
    fireEvent.keyDown(document.body, { key: 'Enter' });
    await answer('Overwrite');
    await waitFor(() => expect(dialogs()).toHaveLength(0));
    expect(bridge.callsOf('filer_upload_opened_file').map((c) => (c as { force?: boolean }).force)).toEqual([undefined, true]);
    await waitFor(() => expect(within(rowEl('notes.txt', 0)).getByText('42.0B')).toBeTruthy());

    emit(change());
    await answer('Yes');
    await answer('Cancel');
    expect(dialogs()).toHaveLength(0);
    expect(bridge.callsOf('filer_upload_opened_file')).toHaveLength(3);
    emit(change());
    expect(screen.getByTestId('file-changed-message')).toBeTruthy();
  });

  it('Yes to All still asks before overwriting a remote change', async () => {
    await mountPanes([5]);
    emit(change());
    await answer('Yes to All');
    await waitFor(() => expect(dialogs()).toHaveLength(0));
    remoteChanged = true;
    emit(change());
    await waitFor(() => expect(screen.getByTestId('remote-changed-message')).toBeTruthy());
    await answer('Overwrite');
    await waitFor(() => expect(dialogs()).toHaveLength(0));
    expect(bridge.callsOf('filer_upload_opened_file').map((c) => (c as { force?: boolean }).force)).toEqual([undefined, undefined, true]);
  });

  it('the last pane to go stops listening', async () => {
    await mountPanes([4, 5]);
    cleanup();
    expect(bridge.listenerCount('file-changed')).toBe(0);
  });

  it('shows the Japanese texts', async () => {
    await mountPanes([5]);
    await act(() => i18n.changeLanguage('ja'));
    emit(change());
    expect(screen.getByTestId('file-changed-message').textContent).toBe('notes.txt をリモートにアップロードしますか？');
    expect(within(dialogs()[0]).getByRole('button', { name: '以降全ていいえ' })).toBeTruthy();
    remoteChanged = true;
    await answer('はい');
    await waitFor(() => expect(screen.getByTestId('remote-changed-message').textContent).toBe('ファイルを開いた後にサーバー上で変更されています。上書きしますか？'));
    expect(within(dialogs()[0]).getByRole('button', { name: '上書き' })).toBeTruthy();
  });
});
