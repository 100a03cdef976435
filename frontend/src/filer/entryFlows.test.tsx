// @vitest-environment jsdom
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import type { FakeBridge } from '../bridge';
import { i18n } from '../i18n';
import { FilerPane } from './FilerPane';
import './index';
import { flagsFromAttributes, modeOfAttributes, octalFromFlags, specialDigit } from './permissions';
import { plannedCalls, type PropertiesTarget } from './propertiesFlow';
import { entry as kitEntry, paneTestBridge } from './paneTestKit';
import type { DirListing, FileEntry } from './types';

const entry = (name: string, over: Partial<FileEntry> = {}) => kitEntry(name, { owner: 'me', group: 'staff', attributes: '-rw-r--r--', ...over });
const dir = (name: string, over: Partial<FileEntry> = {}) => entry(name, { is_dir: true, attributes: 'drwxr-xr-x', ...over });

const bridgeOf = paneTestBridge();
let bridge: FakeBridge;
let dirs: Record<string, FileEntry[]>;
let failing: Record<string, string>;

beforeEach(() => {
  bridge = bridgeOf();
  failing = {};
  dirs = { '/home/me': [entry('a.txt'), dir('sub'), entry('<img src=x>')], '/home/me/sub': [entry('inner.txt')] };
  const fail = (what: string) => {
    if (failing[what]) throw failing[what];
  };
  bridge.handle('filer_list_dir', ({ path }): DirListing => {
    const p = path === '~' ? '/home/me' : path;
    fail(`list ${p}`);
    if (!dirs[p]) throw `No such file or directory: ${p}`;
    return { path: p, entries: dirs[p], error: null };
  });
  bridge.handle('filer_mkdir', ({ path, name }) => {
    fail('mkdir');
    dirs[path] = [...dirs[path], dir(name)];
    return null;
  });
  bridge.handle('filer_touch', ({ path, name }) => {
    fail('touch');
    dirs[path] = [...dirs[path], entry(name)];
    return null;
  });
  bridge.handle('filer_rename', ({ path, oldName, newName }) => {
    fail('rename');
    dirs[path] = dirs[path].map((e) => (e.name === oldName ? { ...e, name: newName } : e));
    return null;
  });
  bridge.handle('filer_delete', ({ path }) => {
    fail(`delete ${path}`);
    const cut = path.lastIndexOf('/');
    dirs[path.slice(0, cut)] = dirs[path.slice(0, cut)].filter((e) => e.name !== path.slice(cut + 1));
    return null;
  });
  bridge.handle('filer_chmod', () => {
    fail('chmod');
    return null;
  });
});

async function mount() {
  render(
    <FilerPane paneId={3} paneType="LocalFiler" shellType="bash" host="" onPaneStatusChange={() => {}} clipboard={null} onClipboardChange={() => {}} onLlmContextChange={() => {}} />,
  );
  await waitFor(() => expect(rowNames().length).toBeGreaterThan(0));
}

const rowNames = () => screen.queryAllByTestId('filer-name').map((n) => n.textContent);
const rowEl = (name: string) => screen.getAllByTestId('filer-row').find((r) => within(r).getByTestId('filer-name').textContent === name)!;
const tool = (id: string) => document.querySelector(`[data-action="${id}"]`) as HTMLButtonElement;
const dialog = () => screen.getByRole('dialog');
const button = (text: string) => within(dialog()).getByRole('button', { name: text });
const typeInto = (value: string) => {
  const input = within(dialog()).getByRole('textbox');
  fireEvent.change(input, { target: { value } });
  fireEvent.keyDown(input, { key: 'Enter' });
};
const errorDialogText = () => document.querySelector('.bq-filer-error-text')?.textContent;

describe('permission bits', () => {
  it.each([
    // attributes, flags as octal, special digit, four-digit mode
    ['-rw-r--r--', '644', 0, '0644'],
    ['drwsr-xr-t', '755', 5, '5755'],
    ['-rwSr-Sr-T', '644', 7, '7644'],
    ['-rwxr-s---', '750', 2, '2750'],
    ['rwx------', '700', 0, '0700'],
  ])('%s', (attrs, octal, special, mode) => {
    expect(octalFromFlags(flagsFromAttributes(attrs))).toBe(octal);
    expect(specialDigit(attrs)).toBe(special);
    expect(modeOfAttributes(attrs)).toBe(mode);
  });

  const targets: PropertiesTarget[] = [
    { path: '/p/a', entry: entry('a', { attributes: '-rwsr-xr-x', owner: 'root', group: 'wheel' }) },
    { path: '/p/b', entry: entry('b', { attributes: 'drwxrwsr-t', owner: 'bob', group: 'dev' }) },
  ];
  const answer = { octal: '755', owner: 'root', group: 'wheel', initialOctal: '755', initialOwner: 'root', initialGroup: 'wheel' };
  it.each([
    ['nothing changed', {}, []],
    ['bits changed: each keeps its own special bits', { octal: '750' }, [['/p/a', '4750', null], ['/p/b', '3750', null]]],
    ['one digit typed fills with zeros', { octal: '7' }, [['/p/a', '4700', null], ['/p/b', '3700', null]]],
    ['owner edited: each keeps its own mode', { owner: 'www' }, [['/p/a', '4755', 'www:wheel'], ['/p/b', '3775', 'www:wheel']]],
    ['group alone', { owner: '', group: 'staff' }, [['/p/a', '4755', ':staff'], ['/p/b', '3775', ':staff']]],
    ['both cleared sends no owner', { owner: '', group: '', octal: '700' }, [['/p/a', '4700', null], ['/p/b', '3700', null]]],
  ] as const)('%s', (_name, change, calls) => {
    const planned = plannedCalls(targets, { ...answer, ...change });
    expect(planned.map((c) => [c.path, c.mode, c.owner])).toEqual(calls);
  });

  // A listing without a mode (or with text that is no mode) gives the target no mode at all.
  const unknown: PropertiesTarget[] = [
    { path: '/p/none', entry: entry('none', { attributes: null }) },
    { path: '/p/empty', entry: entry('empty', { attributes: '' }) },
    { path: '/p/odd', entry: entry('odd', { attributes: 'd?????????' }) },
    { path: '/p/acl', entry: entry('acl', { attributes: 'drwxr-xr-x+' }) },
  ];
  it.each([
    ['bits changed', { octal: '700' }, [['/p/acl', '0700', null]]],
    ['owner edited', { owner: 'www' }, [['/p/none', null, 'www:wheel'], ['/p/empty', null, 'www:wheel'], ['/p/odd', null, 'www:wheel'], ['/p/acl', '0755', 'www:wheel']]],
  ] as const)('unknown modes: %s', (_name, change, calls) => {
    const planned = plannedCalls(unknown, { ...answer, ...change });
    expect(planned.map((c) => [c.path, c.mode, c.owner])).toEqual(calls);
  });
});

describe('entry flows', () => {
  it('a new folder in the current directory keeps expanded folders; in a selected folder it reloads', async () => {
    await mount();
    fireEvent.click(within(rowEl('sub')).getByTestId('filer-chevron'));
    await waitFor(() => expect(rowNames()).toContain('inner.txt'));
    fireEvent.click(tool('mkdir'));
    expect(within(dialog()).getByText('Enter new directory name:')).toBeTruthy();
    typeInto('new dir');
    await waitFor(() => expect(rowNames()).toContain('new dir'));
    expect(bridge.callsOf('filer_mkdir')).toEqual([{ paneId: null, paneType: 'LocalFiler', shellType: 'bash', host: null, path: '/home/me', name: 'new dir' }]);
    expect(rowNames()).toContain('inner.txt');
    expect(screen.queryByRole('dialog')).toBeNull();

    fireEvent.click(rowEl('sub'));
    fireEvent.click(tool('touch'));
    typeInto('-rf');
    await waitFor(() => expect(bridge.callsOf('filer_touch')).toHaveLength(1));
    expect(bridge.callsOf('filer_touch')[0]).toMatchObject({ path: '/home/me/sub', name: '-rf' });
    await waitFor(() => expect(rowNames()).not.toContain('inner.txt'));
  });

  it('with entries of two folders selected, new file does nothing and keeps its dialog', async () => {
    await mount();
    fireEvent.click(within(rowEl('sub')).getByTestId('filer-chevron'));
    await waitFor(() => expect(rowNames()).toContain('inner.txt'));
    fireEvent.click(rowEl('inner.txt'));
    fireEvent.click(rowEl('a.txt'), { ctrlKey: true });
    fireEvent.click(tool('touch'));
    typeInto('x');
    await waitFor(() => expect((within(dialog()).getByRole('textbox') as HTMLInputElement).value).toBe(''));
    expect(bridge.callsOf('filer_touch')).toEqual([]);
  });

  it('failures: a folder shows the error dialog, a file its own error box, a listing a placeholder', async () => {
    await mount();
    failing.mkdir = 'File exists';
    fireEvent.click(tool('mkdir'));
    typeInto('sub');
    await waitFor(() => expect(errorDialogText()).toBe('Failed to create directory: File exists'));
    fireEvent.click(button('OK'));
    failing.touch = 'Permission denied';
    fireEvent.click(tool('touch'));
    typeInto('t');
    await waitFor(() => expect(within(dialog()).getByText('Permission denied')).toBeTruthy());
    expect(within(dialog()).getByText('Error')).toBeTruthy();
    fireEvent.click(button('OK'));
    expect(screen.queryByRole('dialog')).toBeNull();
    delete failing.touch;
    failing['list /home/me'] = 'gone';
    fireEvent.click(tool('touch'));
    typeInto('later');
    await waitFor(() => expect(rowNames()).toContain('later'));
  });

  it('renames with F2 in place; the same name or an empty one keeps the dialog', async () => {
    dirs['/home/me'] = [entry('b.txt'), entry('a.txt')];
    await mount();
    fireEvent.click(rowEl('a.txt'));
    fireEvent.keyDown(screen.getByTestId('filer-list'), { key: 'F2' });
    expect(within(dialog()).getByText('Rename "a.txt" to:')).toBeTruthy();
    for (const same of ['a.txt', '']) {
      typeInto(same);
      await act(async () => {});
    }
    expect(bridge.callsOf('filer_rename')).toEqual([]);
    typeInto("z $(touch pwned)'");
    await waitFor(() => expect(rowNames()).toContain("z $(touch pwned)'"));
    expect(bridge.callsOf('filer_rename')[0]).toMatchObject({ path: '/home/me', oldName: 'a.txt', newName: "z $(touch pwned)'" });
    // The row keeps its place: the tree is not sorted again.
    expect(rowNames()).toEqual(["z $(touch pwned)'", 'b.txt']);
    failing.rename = 'File exists';
    fireEvent.click(rowEl('b.txt'));
    fireEvent.click(tool('rename'));
    typeInto('q');
    await waitFor(() => expect(errorDialogText()).toBe('Failed to rename: File exists'));
    expect(screen.getAllByRole('dialog')).toHaveLength(1);
  });

  it('deletes a selected folder once, not again for entries selected inside it, after asking twice', async () => {
    await mount();
    fireEvent.click(within(rowEl('sub')).getByTestId('filer-chevron'));
    await waitFor(() => expect(rowNames()).toContain('inner.txt'));
    fireEvent.click(rowEl('sub'));
    fireEvent.click(rowEl('inner.txt'), { ctrlKey: true });
    fireEvent.click(rowEl('a.txt'), { ctrlKey: true });
    fireEvent.keyDown(screen.getByTestId('filer-list'), { key: 'Delete' });
    expect(dialog().textContent).toContain('Are you sure you want to delete 3 items?');
    fireEvent.click(button('Delete'));
    await waitFor(() => expect(within(dialog()).getByText('Delete Directory')).toBeTruthy());
    expect(bridge.callsOf('filer_delete')).toEqual([]);
    fireEvent.click(button('Delete'));
    await waitFor(() => expect(rowNames()).toEqual(['<img src=x>']));
    expect(bridge.callsOf('filer_delete').map((c) => (c as { path: string }).path)).toEqual(['/home/me/sub', '/home/me/a.txt']);
  });

  it('asks once for files, shows the name as text, and stops at the first failure', async () => {
    await mount();
    fireEvent.click(rowEl('<img src=x>'));
    fireEvent.click(tool('delete'));
    expect(within(dialog()).getByText('<img src=x>').tagName).toBe('B');
    expect(document.querySelector('img')).toBeNull();
    fireEvent.click(button('Cancel'));
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(rowEl('a.txt'), { ctrlKey: true });
    failing['delete /home/me/a.txt'] = 'Permission denied';
    fireEvent.click(tool('delete'));
    fireEvent.click(button('Delete'));
    await waitFor(() => expect(errorDialogText()).toBe('Failed to delete: Permission denied'));
    expect(bridge.callsOf('filer_delete')).toHaveLength(2);
    expect(rowNames()).toEqual(['sub', '<img src=x>', 'a.txt']);
  });

  it('a running delete is cancelled from its spinner: no error, and the listing shows what is left', async () => {
    let cancelled: () => void = () => {};
    bridge.handle('filer_delete', ({ path }) => {
      // The first entry went before the cancel came.
      dirs['/home/me'] = dirs['/home/me'].filter((e) => e.name !== path.slice(path.lastIndexOf('/') + 1));
      return new Promise((_resolve, reject) => (cancelled = () => reject('Delete cancelled')));
    });
    bridge.handle('cancel_transfer', () => {
      cancelled();
      return null;
    });
    await mount();
    fireEvent.click(rowEl('a.txt'));
    fireEvent.keyDown(screen.getByTestId('filer-list'), { key: 'Delete' });
    fireEvent.click(button('Delete'));
    await waitFor(() => expect(screen.getByTestId('transfer-status-text').textContent).toBe('Deleting…'));
    fireEvent.click(screen.getByTestId('transfer-spinner'));
    fireEvent.click(button('Cancel'));
    await waitFor(() => expect(bridge.callsOf('cancel_transfer')).toEqual([{ paneId: 3 }]));
    expect(bridge.callsOf('filer_delete')[0]).toMatchObject({ paneId: 3, paneType: 'LocalFiler', path: '/home/me/a.txt' });
    await waitFor(() => expect(rowNames()).not.toContain('a.txt'));
    expect(screen.queryByTestId('transfer-status')).toBeNull();
    expect(errorDialogText()).toBeUndefined();
  });

  it('properties: unchanged sends nothing; changed bits keep the set-id bits; ownership only when edited', async () => {
    dirs['/home/me'] = [entry('run', { attributes: '-rwsr-xr-x', owner: 'root', group: 'wheel' }), entry('b', { attributes: '-rw-------', owner: 'bob', group: 'dev' })];
    await mount();
    fireEvent.click(rowEl('run'));
    fireEvent.click(tool('properties'));
    expect((screen.getByTestId('properties-octal') as HTMLInputElement).value).toBe('755');
    fireEvent.click(button('OK'));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(bridge.callsOf('filer_chmod')).toEqual([]);

    fireEvent.click(rowEl('run'));
    fireEvent.click(rowEl('b'), { ctrlKey: true });
    fireEvent.click(tool('properties'));
    expect(screen.getByTestId('properties-path').textContent).toBe('2 files selected');
    expect(screen.getByTestId('properties-name').textContent).toBe('2 items');
    fireEvent.click(within(dialog()).getByLabelText('Others Read'));
    expect((screen.getByTestId('properties-octal') as HTMLInputElement).value).toBe('751');
    fireEvent.click(button('OK'));
    await waitFor(() => expect(bridge.callsOf('filer_chmod')).toHaveLength(2));
    expect(bridge.callsOf('filer_chmod')).toMatchObject([
      { path: '/home/me/run', mode: '4751', owner: null },
      { path: '/home/me/b', mode: '0751', owner: null },
    ]);

    fireEvent.click(rowEl('b'));
    fireEvent.click(tool('properties'));
    fireEvent.change(screen.getByTestId('properties-group'), { target: { value: 'staff' } });
    failing.chmod = 'Operation not permitted';
    fireEvent.keyDown(document.body, { key: 'Enter' });
    await waitFor(() => expect(errorDialogText()).toBe('Failed to change properties: Operation not permitted'));
    expect(bridge.callsOf('filer_chmod').at(-1)).toMatchObject({ path: '/home/me/b', mode: '0600', owner: 'bob:staff' });
  });
  // The listing does not hold the current directory's own mode: the dialog says so and sends none.
  it('properties of the current directory from the empty list area', async () => {
    await mount();
    fireEvent.contextMenu(screen.getByTestId('filer-list'), { clientX: 5, clientY: 5 });
    fireEvent.click(screen.getByRole('menuitem', { name: 'Properties' }));
    expect(screen.getByTestId('properties-path').textContent).toBe('/home/me');
    expect(screen.getByTestId('properties-name').textContent).toBe('me');
    expect(screen.getByTestId('properties-mode-unknown').textContent).toBe('The current permissions could not be read, so they are left unchanged.');
    expect((screen.getByTestId('properties-octal') as HTMLInputElement).disabled).toBe(true);
    expect(within(dialog()).getAllByRole('checkbox').every((c) => (c as HTMLInputElement).disabled && !(c as HTMLInputElement).checked)).toBe(true);
    fireEvent.click(button('OK'));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(bridge.callsOf('filer_chmod')).toEqual([]);

    fireEvent.contextMenu(screen.getByTestId('filer-list'), { clientX: 5, clientY: 5 });
    fireEvent.click(screen.getByRole('menuitem', { name: 'Properties' }));
    fireEvent.change(screen.getByTestId('properties-owner'), { target: { value: 'me' } });
    fireEvent.click(button('OK'));
    await waitFor(() => expect(bridge.callsOf('filer_chmod')).toHaveLength(1));
    expect(bridge.callsOf('filer_chmod')[0]).toMatchObject({ path: '/home/me', mode: null, owner: 'me' });
  });

  it('an entry listed without a mode is said to have none and gets none, in Japanese too', async () => {
    dirs['/home/me'] = [entry('blind', { attributes: null, is_dir: true })];
    await mount();
    await act(() => i18n.changeLanguage('ja'));
    fireEvent.click(rowEl('blind'));
    fireEvent.click(tool('properties'));
    expect(screen.getByTestId('properties-mode-unknown').textContent).toBe('現在のアクセス許可を読み取れないため、変更しません。');
    fireEvent.click(within(dialog()).getAllByRole('checkbox')[1]);
    fireEvent.click(button('OK'));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(bridge.callsOf('filer_chmod')).toEqual([]);
    await act(() => i18n.changeLanguage('en'));
  });
});
