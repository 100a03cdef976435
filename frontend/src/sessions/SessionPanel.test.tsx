// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, setBridge } from '../bridge';
import { i18n, initI18n } from '../i18n';
import { SessionPanel } from './SessionPanel';
import { sessionStore } from './store';
import { sampleTree, serveTree, ROOT, WORK, entry } from './testTree';

let bridge: FakeBridge;
let tree: { entries: ReturnType<typeof sampleTree> };
const open = { ssh: vi.fn(), local: vi.fn(), filer: vi.fn(), loaded: vi.fn() };

beforeAll(() => {
  initI18n('en');
  // jsdom has no pointer events; mouse events carry the same fields (button, coordinates).
  if (!('PointerEvent' in window)) Object.assign(window, { PointerEvent: class extends MouseEvent {} });
});
beforeEach(() => {
  bridge = new FakeBridge();
  setBridge(bridge);
  tree = { entries: sampleTree() };
  serveTree(bridge, tree);
  sessionStore.reset();
  localStorage.clear();
  Object.values(open).forEach((f) => f.mockReset());
});
afterEach(() => {
  cleanup();
  setBridge(null);
});

async function renderPanel() {
  render(
    <SessionPanel
      pinned
      side="left"
      onPinToggle={() => {}}
      onSideToggle={() => {}}
      onClose={() => {}}
      onOpenSsh={open.ssh}
      onOpenLocal={open.local}
      onOpenFiler={open.filer}
      onInitialLoadComplete={open.loaded}
    />,
  );
  await waitFor(() => expect(open.loaded).toHaveBeenCalledTimes(1));
  // The duplicate-alias notice does not concern these cases.
  return screen.getByRole('tree');
}

const rowNames = () => screen.getAllByRole('treeitem').map((r) => r.querySelector('.bq-session-label')!.textContent);
const focusedRow = () => document.activeElement?.querySelector('.bq-session-label')?.textContent;

describe('SessionPanel tree', () => {
  it('shows folders and hosts in line order beside the local shell, and opens a terminal by double click', async () => {
    await renderPanel();
    // Both aliases of one Host line share its display name.
    expect(rowNames()).toEqual(['Remote', 'Web server', 'Web server', 'work', 'last', 'Local', 'bash']);
    expect(screen.getByTestId('session-row-web').querySelector('.bq-session-link')?.getAttribute('title')).toBe('Linked with: www');
    fireEvent.click(screen.getByText('work'));
    expect(rowNames()).toContain('db');
    expect(JSON.parse(localStorage.getItem('brisquel-ui:session-expanded')!)).toEqual(['f-my-servers', 'f-local', screen.getByTestId('session-row-work').dataset.rowId]);
    fireEvent.doubleClick(screen.getByTestId('session-row-web'));
    expect(open.ssh).toHaveBeenCalledWith('web');
    fireEvent.doubleClick(screen.getByText('bash'));
    expect(open.local).toHaveBeenCalledWith('bash');
    fireEvent.click(within(screen.getByTestId('session-row-bash')).getByRole('button', { name: 'Open file browser' }));
    expect(open.filer).toHaveBeenCalledWith('bash', 'local');
  });

  it('is driven by the keyboard alone: arrows, expand, type-ahead, Enter, F2 and Delete', async () => {
    const t = await renderPanel();
    screen.getAllByRole('treeitem')[0].focus();
    const key = (key: string, extra: object = {}) => fireEvent.keyDown(document.activeElement!, { key, ...extra });
    key('ArrowDown');
    expect(focusedRow()).toBe('Web server');
    key('ArrowUp');
    expect(focusedRow()).toBe('Remote');
    key('End');
    expect(focusedRow()).toBe('bash');
    key('ArrowLeft');
    expect(focusedRow()).toBe('Local');
    key('Home');
    key('w');
    expect(focusedRow()).toBe('Web server');
    key('w');
    key('w');
    expect(focusedRow()).toBe('work');
    key('ArrowRight');
    expect(rowNames()).toContain('db');
    key('ArrowRight');
    expect(focusedRow()).toBe('db');
    key('Enter');
    expect(open.ssh).toHaveBeenCalledWith('db');
    key('F2');
    expect(await screen.findByRole('dialog', { name: /Edit Host/ })).toBeTruthy();
    key('Escape');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(focusedRow()).toBe('db');
    key('Delete');
    expect(screen.getByRole('dialog').textContent).toContain('Delete "db"?');
    key('Escape');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    // Shift+F10 opens the row's menu; Escape gives the focus back to the row.
    screen.getByTestId('session-row-db').focus();
    key('F10', { shiftKey: true });
    expect(screen.getAllByRole('menuitem').map((m) => m.textContent)).toEqual(['Open terminal', 'Open file browser', 'Edit host', 'Duplicate host', 'Delete host']);
    fireEvent.keyDown(document, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('menu')).toBeNull());
    expect(focusedRow()).toBe('db');
    expect(t.getAttribute('aria-label')).toBe('My Servers');
  });

  it('names the other words of the Host line, which stay, when deleting one alias, and deletes through the backend', async () => {
    bridge.handle('delete_session_host', () => null);
    await renderPanel();
    fireEvent.click(within(screen.getByTestId('session-row-web')).getByRole('button', { name: 'Delete host' }));
    const dialog = screen.getByRole('dialog');
    expect(dialog.textContent).toContain('Delete "web"? Its Host line also names "www": only "web" leaves the line');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Delete' }));
    // The entry's own Host line goes along, so a same-named block elsewhere in the file is not the one cut.
    await waitFor(() => expect(bridge.callsOf('delete_session_host')).toEqual([{ input: { name: 'web', source_file: ROOT, position: 1 } }]));
    await waitFor(() => expect(bridge.callsOf('get_session_hosts')).toHaveLength(2));
  });

  it.each([
    ['patterns the panel never shows', 'Host pr1 *.corp !bad.corp # corp\n    User corpuser\n', 'Delete "pr1"? Its Host line also names "*.corp", "!bad.corp": only "pr1" leaves the line'],
    ['a Host line of its own', 'Host pr1\n    User corpuser\n', 'Delete "pr1"?'],
  ])('names what stays on the Host line when deleting one alias: %s', async (_name, block, message) => {
    tree.entries.push(entry('pr1', { position: 12, raw_block: block }));
    await renderPanel();
    fireEvent.click(within(screen.getByTestId('session-row-pr1')).getByRole('button', { name: 'Delete host' }));
    const text = screen.getByRole('dialog').textContent ?? '';
    expect(text).toContain(message);
    if (!block.includes('*')) expect(text).not.toContain('leaves the line');
  });

  it('asks twice before a folder goes, naming it by its path', async () => {
    bridge.handle('delete_session_folder', () => null);
    await renderPanel();
    fireEvent.contextMenu(screen.getByText('work'));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Delete folder' }));
    expect(screen.getByRole('dialog').textContent).toContain('Delete folder "work"?');
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(screen.getByRole('dialog').textContent).toContain('All hosts in this folder will also be deleted'));
    expect(bridge.callsOf('delete_session_folder')).toEqual([]);
    // The first answer may still be settling: its button takes no second click until then.
    const second = within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }) as HTMLButtonElement;
    await waitFor(() => expect(second.disabled).toBe(false));
    fireEvent.click(second);
    await waitFor(() => expect(bridge.callsOf('delete_session_folder')).toEqual([{ input: { folder_source_file: WORK, parent_source_file: null } }]));
  });

  it('duplicates a host into its file under the next free name', async () => {
    bridge.handle('add_session_host', () => null);
    tree.entries.push(entry('web-2', { position: 12 }));
    await renderPanel();
    fireEvent.click(within(screen.getByTestId('session-row-web')).getByRole('button', { name: 'Duplicate host' }));
    await waitFor(() => expect(bridge.callsOf('add_session_host')).toHaveLength(1));
    const input = (bridge.callsOf('add_session_host')[0] as { input: { raw_block: string; source_file: string } }).input;
    expect(input.source_file).toBe(ROOT);
    expect(input.raw_block).toBe('# Web server-2\nHost web-3\n    HostName 10.0.0.1\n    User deploy\n    # a note\n    SetEnv A=1\n    IdentityFile ~/.ssh/id_web\n');
  });

  it('filters by folder name with the folder open, and sorts hosts among their places', async () => {
    await renderPanel();
    fireEvent.change(screen.getByRole('searchbox', { name: 'Filter hosts' }), { target: { value: 'WORK' } });
    expect(rowNames()).toEqual(['Remote', 'work', 'db', 'Local', 'bash']);
    fireEvent.click(screen.getByRole('button', { name: 'Clear filter' }));
    fireEvent.click(screen.getByRole('button', { name: 'Sort' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Alias name (descending)' }));
    expect(screen.getAllByRole('treeitem').map((r) => r.dataset.testid)).toEqual(['session-row-My Servers', 'session-row-www', 'session-row-web', 'session-row-work', 'session-row-last', 'session-row-Local', 'session-row-bash']);
  });
});

describe('SessionPanel dialogs', () => {
  it('adds a folder from the host dialog: Escape closes only the folder dialog, a saved one is selected', async () => {
    bridge.handle('add_session_folder', () => null);
    await renderPanel();
    fireEvent.click(screen.getByText('work'));
    fireEvent.click(within(screen.getByTestId('session-row-db')).getByRole('button', { name: 'Edit host' }));
    // The editors' code is fetched when first opened: they appear a moment after the click.
    const host = await screen.findByRole('dialog', { name: /Edit Host/ });
    fireEvent.click(within(host).getByRole('button', { name: 'Add folder' }));
    expect((await screen.findByTestId('folder-parent-path')).textContent).toBe('work');
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('dialog', { name: 'Add Folder' })).toBeNull();
    expect(screen.getByRole('dialog', { name: /Edit Host/ })).toBe(host);
    fireEvent.click(within(host).getByRole('button', { name: 'Add folder' }));
    const name = screen.getByRole('textbox', { name: 'Folder name' });
    fireEvent.change(name, { target: { value: 'db' } });
    tree.entries.push({ ...entry(''), host: '', raw_block: '', group: 'work/db', position: 3, source_file: '/home/u/.ssh/work/db/config' });
    fireEvent.keyDown(name, { key: 'Enter' });
    await waitFor(() => expect((within(host).getByRole('combobox', { name: 'Folder' }) as HTMLSelectElement).value).toBe('/home/u/.ssh/work/db/config'));
    expect(bridge.callsOf('add_session_folder')).toEqual([{ input: { parent_source_file: WORK, folder_name: 'db' } }]);
  });
});

describe('SessionPanel banners', () => {
  it('shows the change banner on an outside edit and hides it after a reload that worked', async () => {
    await renderPanel();
    act(() => bridge.emit('ssh-config-changed', null));
    expect(screen.getByTestId('ssh-config-changed').textContent).toContain('.ssh directory has been modified');
    bridge.handle('get_session_hosts', () => Promise.reject('disk gone'));
    fireEvent.click(screen.getByRole('button', { name: 'Reload' }));
    await waitFor(() => expect(bridge.callsOf('log_message')).toContainEqual({ msg: 'SessionPanel loadSshHosts error: disk gone' }));
    expect(screen.getByTestId('ssh-config-changed')).toBeTruthy();
    tree.entries.push(entry('fresh', { position: 20 }));
    serveTree(bridge, tree);
    fireEvent.click(screen.getByRole('button', { name: 'Reload' }));
    await waitFor(() => expect(screen.queryByTestId('ssh-config-changed')).toBeNull());
    expect(rowNames()).toContain('fresh');
    act(() => bridge.emit('ssh-config-reload-requested', null));
    await waitFor(() => expect(bridge.callsOf('get_session_hosts').length).toBe(4));
  });

  it.each([
    ['en', 'The hosts could not be read: permission denied', 'Try again'],
    ['ja', 'ホストを読み込めませんでした: permission denied', '再試行'],
  ] as const)('says in %s why the hosts could not be read, and a retry that works shows them', async (lang, said, retry) => {
    await act(() => i18n.changeLanguage(lang));
    try {
      bridge.handle('get_session_hosts', () => Promise.reject('permission denied'));
      await renderPanel();
      expect(within(screen.getByTestId('session-load-failed')).getByRole('alert').textContent).toBe(said);
      expect(rowNames()).not.toContain('Web server');
      serveTree(bridge, tree);
      fireEvent.click(screen.getByRole('button', { name: retry }));
      await waitFor(() => expect(rowNames()).toContain('Web server'));
      expect(screen.queryByTestId('session-load-failed')).toBeNull();
    } finally {
      await act(() => i18n.changeLanguage('en'));
    }
  });

  it.each([
    ['en', '/home/u/.ssh/work/config line 1: UTF-16', '/home/u/.ssh/gone/config: cannot be read'],
    ['ja', '/home/u/.ssh/work/config の 1 行目: UTF-16', '/home/u/.ssh/gone/config（ファイル全体）: cannot be read'],
  ] as const)('says in %s what it cannot show, naming each file and line, until a load finds nothing to say', async (lang, first, second) => {
    await act(() => i18n.changeLanguage(lang));
    try {
      const notes = [
        { file: WORK, line: 1, message: 'UTF-16' },
        { file: '/home/u/.ssh/gone/config', line: 0, message: 'cannot be read' },
      ];
      serveTree(bridge, { ...tree, notes });
      await renderPanel();
      const items = within(screen.getByTestId('session-tree-notes')).getAllByRole('listitem').map((li) => li.textContent);
      expect(items).toEqual([first, second]);
      // The hosts that could be read are listed beside the notes.
      expect(rowNames()).toContain('Web server');
      serveTree(bridge, tree);
      act(() => bridge.emit('ssh-config-reload-requested', null));
      await waitFor(() => expect(screen.queryByTestId('session-tree-notes')).toBeNull());
    } finally {
      await act(() => i18n.changeLanguage('en'));
    }
  });

  it('tells of duplicate aliases on the first load only', async () => {
    tree.entries.push(entry('db', { position: 30 }));
    await renderPanel();
    const notice = await screen.findByRole('dialog', { name: 'Duplicate Host Aliases' });
    expect(notice.textContent).toContain('Duplicate host aliases already exist: db');
    fireEvent.click(within(notice).getByRole('button', { name: 'OK' }));
    act(() => bridge.emit('ssh-config-reload-requested', null));
    await waitFor(() => expect(bridge.callsOf('get_session_hosts')).toHaveLength(2));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('SessionPanel reorder mode', () => {
  it('moves rows among siblings with Alt+arrows, saves the parents whose order changed and reloads the moved lines', async () => {
    // The file now holds last's block above web's: the reload shows it there with its new line.
    bridge.handle('reorder_session_items', () => {
      tree.entries = tree.entries.map((e) => (e.name === 'last' ? { ...e, position: 0 } : e));
      return null;
    });
    await renderPanel();
    fireEvent.click(screen.getByRole('button', { name: 'Reorder' }));
    expect(screen.getByTestId('reorder-banner').textContent).toContain('Drag items within the same level');
    screen.getByTestId('session-row-last').focus();
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowUp', altKey: true });
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowUp', altKey: true });
    expect(rowNames().slice(0, 5)).toEqual(['Remote', 'Web server', 'last', 'Web server', 'work']);
    fireEvent.click(within(screen.getByTestId('reorder-banner')).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(screen.queryByTestId('reorder-banner')).toBeNull());
    // The work folder kept its order, so only the top level is written.
    expect(bridge.callsOf('reorder_session_items')).toEqual([
      { input: { parent_source_file: null, items: [{ type: 'host', name: 'web' }, { type: 'host', name: 'last' }, { type: 'host', name: 'www' }, { type: 'folder', source_file: WORK }] } },
    ]);
    await waitFor(() => expect(bridge.callsOf('get_session_hosts')).toHaveLength(2));
    await waitFor(() => expect(rowNames().slice(0, 3)).toEqual(['Remote', 'last', 'Web server']));
  });

  it('drops a dragged row before or after a sibling by half its height, and ignores other parents', async () => {
    await renderPanel();
    fireEvent.click(screen.getByText('work'));
    fireEvent.click(screen.getByRole('button', { name: 'Reorder' }));
    const row = (name: string) => screen.getByTestId(`session-row-${name}`);
    const over = (target: HTMLElement, y: number) => {
      document.elementFromPoint = () => target;
      target.getBoundingClientRect = () => ({ top: 100, height: 20, bottom: 120, left: 0, right: 200, width: 200, x: 0, y: 100, toJSON: () => ({}) });
      fireEvent.pointerMove(document, { clientX: 10, clientY: y });
    };
    fireEvent.pointerDown(row('last'), { button: 0 });
    over(row('web'), 105);
    expect(row('web').className).toContain('drop-before');
    over(row('db'), 105); // db lies in another folder
    expect(document.querySelector('.drop-before, .drop-after')).toBeNull();
    over(row('web'), 115);
    expect(row('web').className).toContain('drop-after');
    fireEvent.pointerUp(document);
    expect(screen.getAllByRole('treeitem').map((r) => r.dataset.testid).slice(0, 4)).toEqual(['session-row-My Servers', 'session-row-web', 'session-row-last', 'session-row-www']);
    fireEvent.pointerDown(row('db'), { button: 0 });
    over(row('www'), 105);
    fireEvent.pointerUp(document);
    expect(screen.getAllByRole('treeitem').map((r) => r.dataset.testid).slice(4, 6)).toEqual(['session-row-work', 'session-row-db']);
  });

  it('shows a refused drag-and-drop order in the banner and keeps the dragged order', async () => {
    const refusal = 'Not saved: ssh would resolve b1 otherwise. It would take "ServerAliveInterval 5" from ~/.ssh/b/config line 3 in place of "ServerAliveInterval 60". Nothing was changed';
    bridge.handle('reorder_session_items', () => Promise.reject(refusal));
    await renderPanel();
    fireEvent.click(screen.getByRole('button', { name: 'Reorder' }));
    const row = (name: string) => screen.getByTestId(`session-row-${name}`);
    document.elementFromPoint = () => row('web');
    row('web').getBoundingClientRect = () => ({ top: 100, height: 20, bottom: 120, left: 0, right: 200, width: 200, x: 0, y: 100, toJSON: () => ({}) });
    fireEvent.pointerDown(row('last'), { button: 0 });
    fireEvent.pointerMove(document, { clientX: 10, clientY: 105 });
    fireEvent.pointerUp(document);
    const dragged = rowNames();
    expect(dragged.indexOf('last')).toBeLessThan(dragged.indexOf('Web server'));
    fireEvent.click(within(screen.getByTestId('reorder-banner')).getByRole('button', { name: 'Save' }));
    expect(await within(screen.getByTestId('reorder-banner')).findByRole('alert')).toHaveProperty('textContent', refusal);
    expect(bridge.callsOf('reorder_session_items')).toHaveLength(1);
    expect(rowNames()).toEqual(dragged);
  });

  it.each([
    // The backend's explanation as it is; this program's own sentence in the interface language.
    ['This order would change what ssh reads', 'This order would change what ssh reads'],
    ['command reorder_session_items not found', 'This function is not available in this version.'],
  ])('shows a refused order (%s) in the banner and stays in the mode; Escape leaves it', async (reason, shown) => {
    bridge.handle('reorder_session_items', () => Promise.reject(reason));
    await renderPanel();
    fireEvent.click(screen.getByRole('button', { name: 'Reorder' }));
    screen.getByTestId('session-row-last').focus();
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowUp', altKey: true });
    fireEvent.click(within(screen.getByTestId('reorder-banner')).getByRole('button', { name: 'Save' }));
    expect(await within(screen.getByTestId('reorder-banner')).findByRole('alert')).toHaveProperty('textContent', shown);
    expect(bridge.callsOf('reorder_session_items')).toHaveLength(1);
    screen.getByTestId('session-row-last').focus();
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByTestId('reorder-banner')).toBeNull();
  });
});

describe('SessionPanel failures', () => {
  const deleteHost = () => {
    fireEvent.click(within(screen.getByTestId('session-row-web')).getByRole('button', { name: 'Delete host' }));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }));
  };
  const duplicateHost = () => fireEvent.click(within(screen.getByTestId('session-row-web')).getByRole('button', { name: 'Duplicate host' }));

  it.each([
    // A system's explanation stays as it is; this program's own sentence reads in the interface language.
    ['en', 'delete_session_host', deleteHost, 'Failed to write file: Permission denied (os error 13)', 'It could not be deleted: Failed to write file: Permission denied (os error 13)'],
    ['ja', 'delete_session_host', deleteHost, 'Failed to write file: Permission denied (os error 13)', '削除できませんでした: Failed to write file: Permission denied (os error 13)'],
    ['en', 'add_session_host', duplicateHost, 'not available yet: add_session_host', 'The host could not be duplicated: This function is not available in this version.'],
    ['ja', 'add_session_host', duplicateHost, 'not available yet: add_session_host', 'ホストを複製できませんでした: この機能はこのバージョンでは使えません。'],
  ] as const)('in %s a failing %s is said in a dialog until dismissed', async (lang, command, action, reason, shown) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    bridge.handle(command, () => Promise.reject(reason));
    await renderPanel();
    // The rows' buttons are found by their English names; the language changes after.
    action();
    await waitFor(() => expect(bridge.callsOf(command)).toHaveLength(1));
    try {
      await act(() => i18n.changeLanguage(lang));
      expect((await screen.findByTestId('session-failure')).textContent).toBe(shown);
      fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'OK' }));
      await waitFor(() => expect(screen.queryByTestId('session-failure')).toBeNull());
    } finally {
      await act(() => i18n.changeLanguage('en'));
      vi.restoreAllMocks();
    }
  });
});
