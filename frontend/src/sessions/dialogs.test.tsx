// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, setBridge } from '../bridge';
import { initI18n } from '../i18n';
import { FolderDialog } from './FolderDialog';
import { HostDialog, RAW_CHECK_MS, type HostDialogTarget } from './HostDialog';
import { KeyGenerationDialog } from './KeyGenerationDialog';
import { resetRepairCheckForTests, SshConfigRepairDialog } from './SshConfigRepairDialog';
import { ROOT, sampleTree, WEB_BLOCK, WORK } from './testTree';
import { buildTree, isHost, jumpCandidates, type FolderItem, type HostItem } from './tree';

let bridge: FakeBridge;
const items = buildTree(sampleTree(), 'linux');
const web = items.find((i): i is HostItem => isHost(i) && i.name === 'web')!;
const db = items.find((i): i is HostItem => isHost(i) && i.name === 'db')!;
const work = items.find((i): i is FolderItem => i.type === 'folder' && i.name === 'work')!;

beforeAll(() => {
  initI18n('en');
});
beforeEach(() => {
  bridge = new FakeBridge();
  bridge.handle('log_message', () => null);
  setBridge(bridge);
});
afterEach(() => {
  cleanup();
  setBridge(null);
  vi.useRealTimers();
});

function hostDialog(target: HostDialogTarget) {
  const done = { saved: vi.fn(), closed: vi.fn() };
  render(<HostDialog target={target} items={items} candidates={jumpCandidates(sampleTree(), [])} rootFile={ROOT} onAddFolder={() => {}} onSaved={done.saved} onClose={done.closed} />);
  return done;
}
const field = (name: string | RegExp) => screen.getByRole('textbox', { name }) as HTMLInputElement;
const input = (cmd: 'update_session_host' | 'add_session_host') => (bridge.callsOf(cmd)[0] as { input: Record<string, unknown> }).input;

describe('HostDialog', () => {
  it('saves a form edit by changing only the changed line, keeping comments and unknown keywords', async () => {
    bridge.handle('update_session_host', () => null);
    const done = hostDialog({ mode: 'edit', host: web, folderFile: null });
    expect(field('Host alias').readOnly).toBe(true);
    expect(field('Host alias').title).toBe("Cannot rename linked aliases. Use 'Split Aliases' first.");
    expect(screen.getByTestId('linked-aliases').textContent).toBe('Linked with: www');
    fireEvent.change(field('User'), { target: { value: 'admin' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(done.saved).toHaveBeenCalled());
    expect(input('update_session_host')).toEqual({
      raw_block: WEB_BLOCK.replace('User deploy', 'User admin'),
      source_file: ROOT,
      original_host_line: 'Host web www',
      original_source_file: ROOT,
      original_position: 1,
      // what the dialog read, so a block changed on disk since is refused rather than written over
      original_raw_block: WEB_BLOCK,
    });
    expect(bridge.callsOf('log_message')).toContainEqual({ msg: `[SessionPanel] save edit: originalSourceFile=${ROOT}, targetSourceFile=null, hasIdentityFile=true` });
  });

  it('adds a host from the form, with a local forward in forward form, into the chosen folder', async () => {
    bridge.handle('add_session_host', () => null);
    const done = hostDialog({ mode: 'add', folderFile: WORK });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(screen.getAllByRole('alert').map((a) => a.textContent)).toEqual(['Host alias is required', 'Hostname is required']);
    fireEvent.change(field('Host alias'), { target: { value: 'web' } });
    fireEvent.change(field(/^HostName/), { target: { value: 'h' } });
    fireEvent.change(field(/^Port/), { target: { value: '70000' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(screen.getAllByRole('alert').map((a) => a.textContent)).toEqual(['A host alias with the same name already exists, so this host cannot be saved', 'Port must be 1-65535']);
    fireEvent.change(field('Host alias'), { target: { value: 'api' } });
    fireEvent.change(field(/^Port/), { target: { value: '2222' } });
    fireEvent.click(within(screen.getByRole('group', { name: 'LocalForward' })).getByRole('button', { name: /LocalForward/ }));
    fireEvent.change(field('LocalForward 1'), { target: { value: '8080:db:80' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(done.saved).toHaveBeenCalled());
    expect(input('add_session_host')).toEqual({ raw_block: 'Host api\n    HostName h\n    Port 2222\n    LocalForward 8080 db:80\n', source_file: WORK, original_host_line: null, original_source_file: null });
  });

  it('checks the raw text 500 ms after typing stops and refreshes the form from it', async () => {
    vi.useFakeTimers();
    hostDialog({ mode: 'edit', host: db, folderFile: WORK });
    fireEvent.click(screen.getByRole('tab', { name: 'Raw' }));
    const raw = screen.getByRole('textbox', { name: 'Raw' });
    expect((raw as HTMLTextAreaElement).value).toBe(db.rawBlock);
    fireEvent.change(raw, { target: { value: '    HostName x\n' } });
    act(() => vi.advanceTimersByTime(RAW_CHECK_MS - 1));
    expect(screen.queryByRole('alert')).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByRole('alert').textContent).toBe('Raw text must include a Host line');
    expect((screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(raw, { target: { value: 'Host db\n    HostName new.example\n    Foo bar\n' } });
    act(() => vi.advanceTimersByTime(RAW_CHECK_MS));
    expect(screen.queryByRole('alert')).toBeNull();
    fireEvent.click(screen.getByRole('tab', { name: 'Form' }));
    expect(field(/^HostName/).value).toBe('new.example');
  });

  it('asks before discarding changes; an untouched dialog closes at once', () => {
    const untouched = hostDialog({ mode: 'edit', host: db, folderFile: WORK });
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(untouched.closed).toHaveBeenCalledTimes(1);
    cleanup();
    const done = hostDialog({ mode: 'add', folderFile: null });
    fireEvent.change(field('Host alias'), { target: { value: 'x' } });
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(done.closed).not.toHaveBeenCalled();
    const confirm = screen.getByRole('dialog', { name: 'Discard Changes?' });
    expect(confirm.textContent).toContain('You have unsaved changes. Do you want to discard them?');
    fireEvent.click(within(confirm).getByRole('button', { name: 'Discard' }));
    expect(done.closed).toHaveBeenCalledTimes(1);
  });

  it('moves a host to another folder with its key through the key-move dialog, showing a refusal there', async () => {
    bridge
      .handle('get_movable_key_files', () => [{ key_path: '/home/u/.ssh/id_web', dest_path: '/home/u/.ssh/work/id_web', public_key_path: '/home/u/.ssh/id_web.pub', public_dest_path: '/home/u/.ssh/work/id_web.pub', certificate_path: '/home/u/.ssh/id_web-cert.pub', certificate_dest_path: '/home/u/.ssh/work/id_web-cert.pub', shared_hosts: ['other'] }])
      .handle('move_identity_files', () => Promise.reject('Destination exists'))
      .handle('update_session_host', () => null);
    const done = hostDialog({ mode: 'edit', host: web, folderFile: null });
    fireEvent.change(screen.getByRole('combobox', { name: 'Folder' }), { target: { value: WORK } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    const move = await screen.findByRole('dialog', { name: 'Move Key Files' });
    expect(input('get_movable_key_files' as never)).toEqual({ raw_block: WEB_BLOCK, from_source_file: ROOT, to_source_file: WORK });
    expect(move.textContent).toContain('Public key will also be moved: /home/u/.ssh/id_web.pub → /home/u/.ssh/work/id_web.pub');
    expect(move.textContent).toContain('Certificate will also be moved: /home/u/.ssh/id_web-cert.pub → /home/u/.ssh/work/id_web-cert.pub');
    expect(move.textContent).toContain('This key is also used by other host settings: other');
    // Tab belongs to the dialog on top: the host dialog below does not pull the focus back.
    const cancel = within(move).getByRole('button', { name: 'Cancel' });
    cancel.focus();
    fireEvent.keyDown(cancel, { key: 'Tab' });
    expect(document.activeElement).toBe(cancel);
    fireEvent.click(within(move).getByRole('button', { name: 'Move and Save' }));
    expect((await within(move).findByRole('alert')).textContent).toBe('Destination exists');
    bridge.handle('move_identity_files', () => 'Host web www\n    IdentityFile ~/.ssh/work/id_web\n');
    // The key move pointed the block's own key line on disk at the new place: the tree reads it so.
    const keyMoved = WEB_BLOCK.replace('~/.ssh/id_web', '~/.ssh/work/id_web');
    bridge.handle('get_session_hosts', () => sampleTree().map((e) => (e.raw_block === WEB_BLOCK ? { ...e, raw_block: keyMoved } : e)));
    fireEvent.keyDown(document.activeElement!, { key: 'Enter' });
    await waitFor(() => expect(done.saved).toHaveBeenCalled());
    expect(bridge.callsOf('move_identity_files')[1]).toEqual({ input: { raw_block: WEB_BLOCK, confirms: [{ key_path: '/home/u/.ssh/id_web', dest_path: '/home/u/.ssh/work/id_web', move_it: true }] } });
    expect(input('update_session_host')).toEqual({ raw_block: 'Host web www\n    IdentityFile ~/.ssh/work/id_web\n', source_file: WORK, original_host_line: 'Host web www', original_source_file: ROOT, original_position: 1, original_raw_block: keyMoved });
  });

  it('saves at the line its block moved to when the tree is read again, and puts the keys back when the block is refused', async () => {
    bridge
      .handle('get_movable_key_files', () => [{ key_path: '/home/u/.ssh/id_web', dest_path: '/home/u/.ssh/work/id_web', public_key_path: null, public_dest_path: null, shared_hosts: [] }])
      .handle('move_identity_files', () => 'Host web www\n    IdentityFile ~/.ssh/work/id_web\n')
      .handle('update_session_host', () => Promise.reject('The host was changed outside Brisquel; reload and try again'));
    const done = { saved: vi.fn(), closed: vi.fn() };
    const props = { candidates: [], rootFile: ROOT, onAddFolder: () => {}, onSaved: done.saved, onClose: done.closed };
    const view = render(<HostDialog target={{ mode: 'edit', host: web, folderFile: null }} items={items} {...props} />);
    // A folder made over the dialog put its Include line above the Host line: the block is one line down.
    const moved = buildTree(sampleTree().map((e) => (e.source_file === ROOT && e.name ? { ...e, position: e.position + 1 } : e)), 'linux');
    view.rerender(<HostDialog target={{ mode: 'edit', host: web, folderFile: null }} items={moved} {...props} />);
    // Read again after the key move: another program has meanwhile changed the block's HostName, so the
    // save names the text the dialog read, which the backend refuses.
    bridge.handle('get_session_hosts', () =>
      sampleTree().map((e) => (e.source_file === ROOT && e.name ? { ...e, position: e.position + 1, raw_block: e.raw_block.replace('10.0.0.1', '10.9.9.9') } : e)),
    );
    fireEvent.change(screen.getByRole('combobox', { name: 'Folder' }), { target: { value: WORK } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    const move = await screen.findByRole('dialog', { name: 'Move Key Files' });
    fireEvent.click(within(move).getByRole('button', { name: 'Move and Save' }));
    expect((await within(move).findByRole('alert')).textContent).toBe('The host was changed outside Brisquel; reload and try again');
    expect(input('update_session_host')).toMatchObject({ source_file: WORK, original_position: 2, original_raw_block: WEB_BLOCK });
    // The refused block left the keys where they were: moved back, the block's paths with them.
    expect(bridge.callsOf('move_identity_files')[1]).toEqual({
      input: { raw_block: 'Host web www\n    IdentityFile ~/.ssh/work/id_web\n', confirms: [{ key_path: '/home/u/.ssh/work/id_web', dest_path: '/home/u/.ssh/id_web', move_it: true }] },
    });
    expect(done.saved).not.toHaveBeenCalled();
    // Keys left unticked: nothing to put back.
    fireEvent.click(within(move).getByRole('checkbox'));
    fireEvent.click(within(move).getByRole('button', { name: 'Move and Save' }));
    await waitFor(() => expect(bridge.callsOf('update_session_host')).toHaveLength(2));
    expect(bridge.callsOf('move_identity_files')).toHaveLength(3);
    bridge.handle('update_session_host', () => null);
    fireEvent.click(within(move).getByRole('button', { name: 'Move and Save' }));
    await waitFor(() => expect(done.saved).toHaveBeenCalled());
  });

  it('splits linked aliases and shows a failure at the bottom', async () => {
    bridge.handle('split_session_host_alias', () => Promise.reject('Invalid host line'));
    const done = hostDialog({ mode: 'edit', host: web, folderFile: null });
    fireEvent.click(screen.getByRole('button', { name: 'Split Aliases' }));
    expect((await screen.findByTestId('host-dialog-error')).textContent).toBe('Invalid host line');
    bridge.handle('split_session_host_alias', () => null);
    fireEvent.click(screen.getByRole('button', { name: 'Split Aliases' }));
    await waitFor(() => expect(done.saved).toHaveBeenCalled());
    expect(bridge.callsOf('split_session_host_alias')[1]).toEqual({ rawHostLine: 'Host web www', sourceFile: ROOT });
  });

  it('shows a public key, picks a key file from the row directory and offers jump hosts', async () => {
    bridge.handle('get_ssh_public_key', () => 'ssh-ed25519 AAAA me').handle('pick_ssh_key_file', () => '/home/u/.ssh/picked');
    hostDialog({ mode: 'edit', host: web, folderFile: null });
    screen.getByRole('button', { name: 'Show public key' }).focus();
    fireEvent.click(screen.getByRole('button', { name: 'Show public key' }));
    expect(((await screen.findByTestId('public-key-text')) as HTMLTextAreaElement).value).toBe('ssh-ed25519 AAAA me');
    expect(bridge.callsOf('get_ssh_public_key')).toEqual([{ keyPath: '~/.ssh/id_web' }]);
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    // The focus is back on the button that showed the key.
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Show public key' }));
    fireEvent.click(screen.getByRole('button', { name: 'Select file' }));
    await waitFor(() => expect(field('IdentityFile 1').value).toBe('/home/u/.ssh/picked'));
    expect(bridge.callsOf('pick_ssh_key_file')).toEqual([{ input: { initial_dir: '~/.ssh' } }]);
    const jump = screen.getByRole('combobox', { name: /ProxyJump/ });
    fireEvent.focus(jump);
    fireEvent.change(jump, { target: { value: 'me@la' } });
    expect(within(screen.getByRole('listbox')).getAllByRole('option').map((o) => o.textContent)).toEqual(['last']);
    fireEvent.keyDown(jump, { key: 'ArrowDown' });
    fireEvent.keyDown(jump, { key: 'Enter' });
    expect((jump as HTMLInputElement).value).toBe('me@last');
    // Escape in the open list closes the list, not the dialog (no question about unsaved changes).
    fireEvent.change(jump, { target: { value: 'me@la' } });
    expect(screen.getByRole('listbox')).toBeTruthy();
    fireEvent.keyDown(jump, { key: 'Escape' });
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(screen.queryByRole('dialog', { name: /Discard/ })).toBeNull();
    expect(screen.getByRole('combobox', { name: /ProxyJump/ })).toBe(jump);
    // Typing opens it again; with it closed, Escape is the dialog's again.
    fireEvent.change(jump, { target: { value: 'me@l' } });
    expect(screen.getByRole('listbox')).toBeTruthy();
    fireEvent.keyDown(jump, { key: 'Escape' });
    fireEvent.keyDown(jump, { key: 'Escape' });
    expect(await screen.findByRole('dialog', { name: /Discard/ })).toBeTruthy();
  });

  it('says in the dialog when the key file picker cannot open for want of a window', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    bridge.handle('pick_ssh_key_file', () => Promise.reject('No file dialog can be shown: this run has no window'));
    hostDialog({ mode: 'edit', host: web, folderFile: null });
    fireEvent.click(screen.getByRole('button', { name: 'Select file' }));
    expect((await screen.findByTestId('host-dialog-error')).textContent).toBe('No file dialog can be shown: this run has no window.');
    expect(field('IdentityFile 1').value).toBe('~/.ssh/id_web');
    vi.restoreAllMocks();
  });
});

describe('KeyGenerationDialog', () => {
  it('asks before overwriting, sends the pass phrase once and clears it, then hands the path over', async () => {
    bridge.handle('check_existing_ssh_key_files', () => ['~/.ssh/work/id_rsa']).handle('generate_ssh_key', () => 'ssh-rsa AAAA brisquel-generated');
    const use = vi.fn();
    render(<KeyGenerationDialog defaultDir={'/home/u/.ssh/work'} onUseKey={use} onCancel={() => {}} />);
    fireEvent.change(screen.getByRole('combobox', { name: 'Key type' }), { target: { value: 'rsa' } });
    expect(screen.getByTestId('keygen-path').textContent).toBe('~/.ssh/work/id_rsa');
    expect((screen.getByRole('combobox', { name: 'Key length (bits)' }) as HTMLSelectElement).value).toBe('4096');
    const [pass, again] = [screen.getByLabelText('Passphrase') as HTMLInputElement, screen.getByLabelText('Passphrase (again)') as HTMLInputElement];
    fireEvent.change(pass, { target: { value: 'secret' } });
    fireEvent.change(again, { target: { value: 'secre' } });
    expect(screen.getByRole('alert').textContent).toBe('Passphrases do not match');
    expect((screen.getByRole('button', { name: 'Generate' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(again, { target: { value: '' } });
    fireEvent.click(screen.getByRole('button', { name: 'Generate' }));
    const confirm = await screen.findByRole('dialog', { name: 'Overwrite Existing Key' });
    expect(confirm.textContent).toContain('~/.ssh/work/id_rsa');
    expect(bridge.callsOf('generate_ssh_key')).toEqual([]);
    fireEvent.click(within(confirm).getByRole('button', { name: 'Overwrite and Generate' }));
    expect(((await screen.findByTestId('keygen-public-key')) as HTMLTextAreaElement).value).toBe('ssh-rsa AAAA brisquel-generated');
    expect(bridge.callsOf('generate_ssh_key')).toEqual([{ input: { key_path: '~/.ssh/work/id_rsa', key_type: 'rsa', key_bits: 4096, comment: 'brisquel-generated', passphrase: 'secret', overwrite: true } }]);
    expect(pass.value).toBe('');
    expect(again.value).toBe('');
    fireEvent.click(screen.getByRole('button', { name: 'Use This Key' }));
    expect(use).toHaveBeenCalledWith('~/.ssh/work/id_rsa');
  });

  it('generates an Ed25519 key without bits or overwrite when nothing exists, and shows a failure', async () => {
    bridge.handle('check_existing_ssh_key_files', () => []).handle('generate_ssh_key', () => Promise.reject('ssh-keygen failed'));
    render(<KeyGenerationDialog defaultDir="" onUseKey={() => {}} onCancel={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name: 'Generate' }));
    expect((await screen.findByRole('alert')).textContent).toBe('ssh-keygen failed');
    expect(bridge.callsOf('generate_ssh_key')).toEqual([{ input: { key_path: '~/.ssh/id_ed25519', key_type: 'ed25519', key_bits: null, comment: 'brisquel-generated', passphrase: '', overwrite: false } }]);
  });
});

describe('FolderDialog', () => {
  it('adds a folder under its parent and names the new file; a failure stays in the dialog', async () => {
    bridge.handle('add_session_folder', () => Promise.reject('Invalid folder name'));
    const saved = vi.fn();
    render(<FolderDialog target={{ mode: 'add', parent: work }} items={items} rootFile={ROOT} separator="/" onSaved={saved} onCancel={() => {}} />);
    expect(screen.getByTestId('folder-parent-path').textContent).toBe('work');
    const name = screen.getByRole('textbox', { name: 'Folder name' });
    fireEvent.change(name, { target: { value: 'db' } });
    fireEvent.keyDown(name, { key: 'Enter' });
    expect((await screen.findByRole('alert')).textContent).toBe('Invalid folder name');
    bridge.handle('add_session_folder', () => null);
    fireEvent.keyDown(name, { key: 'Enter' });
    await waitFor(() => expect(saved).toHaveBeenCalledWith('/home/u/.ssh/work/db/config'));
    expect(bridge.callsOf('add_session_folder')[1]).toEqual({ input: { parent_source_file: WORK, folder_name: 'db' } });
  });

  it('renames and moves a folder, offering no parent inside itself', async () => {
    bridge.handle('rename_session_folder', () => null);
    const saved = vi.fn();
    render(<FolderDialog target={{ mode: 'rename', folder: work }} items={items} rootFile={ROOT} separator="/" onSaved={saved} onCancel={() => {}} />);
    const parent = screen.getByRole('combobox', { name: 'Parent folder' });
    expect(within(parent).getAllByRole('option').map((o) => o.textContent)).toEqual(['Remote']);
    fireEvent.change(screen.getByRole('textbox', { name: 'Folder name' }), { target: { value: 'jobs' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(saved).toHaveBeenCalled());
    expect(bridge.callsOf('rename_session_folder')).toEqual([{ input: { folder_source_file: WORK, parent_source_file: null, original_parent_source_file: null, new_name: 'jobs' } }]);
  });
});

describe('SshConfigRepairDialog', () => {
  it('lists the candidates, all ticked, and repairs the ticked ones; a failure stays', async () => {
    resetRepairCheckForTests();
    bridge
      .handle('inspect_ssh_config_integrity', () => [
        { id: 'a', kind: 'missing_include' as const, config_path: ROOT, include_path: '~/.ssh/gone/config', repair_description: 'x' },
        { id: 'b', kind: 'orphan_config' as const, config_path: '/home/u/.ssh/lost/config', include_path: null, repair_description: 'y' },
      ])
      .handle('apply_ssh_config_repairs', () => Promise.reject('Backup failed: disk full'));
    render(<SshConfigRepairDialog />);
    const list = await screen.findByTestId('repair-candidates');
    expect(list.textContent).toContain('Include target does not exist');
    expect(list.textContent).toContain('Include ~/.ssh/gone/config');
    expect(list.textContent).toContain('Repair: add an Include to the nearest parent config');
    fireEvent.click(within(list).getAllByRole('checkbox')[0]);
    fireEvent.click(screen.getByRole('button', { name: 'Repair selected' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Backup failed: disk full');
    bridge.handle('apply_ssh_config_repairs', () => null);
    fireEvent.click(screen.getByRole('button', { name: 'Repair selected' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(bridge.callsOf('apply_ssh_config_repairs')).toEqual([{ candidateIds: ['b'] }, { candidateIds: ['b'] }]);
    cleanup();
    render(<SshConfigRepairDialog />);
    expect(bridge.callsOf('inspect_ssh_config_integrity')).toHaveLength(1);
  });
});
