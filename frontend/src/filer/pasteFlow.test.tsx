// @vitest-environment jsdom
// Copy, cut and paste between two panes that share one clipboard, through the paste's overwrite
// question, against the fake bridge; and the rule of which pane may paste.
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { FilerPaneApi } from './actions';
import { entry, errorDialog, kit, LOCAL_A, LOCAL_B, mount, press, question, rowOf, tool, useMoveKit } from './moveTestKit';
import { mayPaste } from './pasteFlow';
import type { FilerClipboard, FilerPaneType } from './types';

useMoveKit();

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

describe('copy, cut and paste', () => {
  it('copies from one local pane into another; the clipboard stays for a second paste', async () => {
    const [a, b] = await mount(LOCAL_A, LOCAL_B);
    kit.bridge.handle('check_existing_copy_items', () => []);
    kit.bridge.handle('filer_copy_items', () => {
      kit.dirs['/srv'] = [...kit.dirs['/srv'], entry('a.txt')];
      return null;
    });
    fireEvent.click(rowOf(a, 'a.txt'));
    fireEvent.click(rowOf(a, 'b.txt'), { ctrlKey: true });
    press(a, 'c');
    expect(kit.clipboards.at(-1)).toEqual({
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
    expect(kit.bridge.callsOf('check_existing_copy_items')).toEqual([keys]);
    expect(kit.bridge.callsOf('filer_copy_items')).toEqual([keys]);
    expect(kit.clipboards).toHaveLength(1);
    // Copied rows are not marked as cut.
    expect(rowOf(a, 'a.txt').className).not.toMatch(/cut/);

    // The toolbar's paste into the one selected folder.
    fireEvent.click(rowOf(b, 'dest'));
    fireEvent.click(tool(b, 'paste'));
    await waitFor(() => expect(kit.bridge.callsOf('filer_copy_items')).toHaveLength(2));
    expect(kit.bridge.callsOf('filer_copy_items')[1]).toMatchObject({ destDir: '/srv/dest' });
  });

  it('moves on a cut, empties the clipboard, and a second paste does nothing', async () => {
    const [a, b] = await mount(LOCAL_A, LOCAL_B);
    kit.bridge.handle('check_existing_copy_items', () => []);
    kit.bridge.handle('filer_move_items', () => null);
    fireEvent.click(rowOf(a, 'b.txt'));
    fireEvent.click(tool(a, 'cut'));
    // Every pane marks the cut rows.
    await waitFor(() => expect(rowOf(a, 'b.txt').className).toMatch(/cut/));
    fireEvent.click(rowOf(b, 'dest'));
    fireEvent.contextMenu(rowOf(b, 'dest'));
    fireEvent.click(screen.getByRole('menuitem', { name: /Paste/ }));
    await waitFor(() => expect(kit.clipboards.at(-1)).toBeNull());
    expect(kit.bridge.callsOf('filer_move_items')).toEqual([{ paneId: 2, paneType: 'LocalFiler', shellType: 'bash', host: null, srcPaths: ['/home/me/b.txt'], destDir: '/srv/dest' }]);
    expect(tool(b, 'paste').disabled).toBe(true);
    press(b, 'v');
    expect(kit.bridge.callsOf('check_existing_copy_items')).toHaveLength(1);
  });

  it('asks before overwriting: No pastes nothing, Yes pastes into the target kept from the check', async () => {
    const [a, b] = await mount(LOCAL_A, LOCAL_B);
    kit.bridge.handle('check_existing_copy_items', ({ srcPaths }) => (srcPaths.length === 1 ? ['a.txt'] : ['a.txt', 'b.txt']));
    kit.bridge.handle('filer_copy_items', () => null);
    fireEvent.click(rowOf(a, 'a.txt'));
    press(a, 'c');
    fireEvent.click(rowOf(b, 'dest'));
    press(b, 'v');
    await waitFor(() => expect(question()).not.toBeNull());
    expect(question()!.textContent).toContain('File a.txt already exists.');
    fireEvent.click(within(question()!).getByRole('button', { name: 'No' }));
    expect(question()).toBeNull();
    expect(kit.bridge.callsOf('filer_copy_items')).toEqual([]);

    fireEvent.click(rowOf(a, 'b.txt'), { ctrlKey: true });
    press(a, 'c');
    press(b, 'v');
    await waitFor(() => expect(question()!.textContent).toContain('File 2 files already exists.'));
    // The selection changing while the question is open does not move the paste.
    fireEvent.click(rowOf(b, 'dest'), { ctrlKey: true });
    fireEvent.click(within(question()!).getByRole('button', { name: 'Yes' }));
    await waitFor(() => expect(kit.bridge.callsOf('filer_copy_items')).toHaveLength(1));
    expect(kit.bridge.callsOf('filer_copy_items')[0]).toMatchObject({ srcPaths: ['/home/me/a.txt', '/home/me/b.txt'], destDir: '/srv/dest' });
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
    expect(kit.bridge.callsOf('check_existing_copy_items')).toEqual([]);
  });

  it.each([
    ['the check', 'check_existing_copy_items' as const],
    ['the copy', 'filer_copy_items' as const],
  ])('shows the error text alone when %s fails', async (_name, failing) => {
    const [a, b] = await mount(LOCAL_A, LOCAL_B);
    kit.bridge.handle('check_existing_copy_items', () => []);
    kit.bridge.handle('filer_copy_items', () => null);
    kit.bridge.handle(failing, () => {
      throw 'cp failed: Permission denied';
    });
    fireEvent.click(rowOf(a, 'a.txt'));
    press(a, 'c');
    press(b, 'v');
    await waitFor(() => expect(errorDialog()).toBe('cp failed: Permission denied'));
    expect(within(b).queryByTestId('transfer-status')).toBeNull();
  });
});
