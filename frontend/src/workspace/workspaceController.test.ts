import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, setBridge } from '../bridge';
import { resetStartupReadsForTests, startStartupReads } from '../shell/startupReads';
import { storeTermsAccepted } from '../shell/terms/termsVersion';
import { DEFAULT_SETTINGS } from '../settings';
import type { GridConfig } from './types';
import { buildSession } from './session';
import { terminalSettingsOf } from './terminalSettings';
import { WorkspaceController } from './workspaceController';

// A pane registry that answers like the backend's: ids from a counter, order kept, rows x cols ignored.
function backend() {
  const fake = new FakeBridge();
  let ids: number[] = [];
  let next = 0;
  const grid = (): GridConfig => ({ rows: 1, cols: ids.length, pane_ids: ids.slice() });
  const failClose = new Set<number>();
  fake
    .handle('open_pane', () => (ids.push(next++), grid()))
    .handle('open_pane_after', ({ afterId }) => {
      const at = ids.indexOf(afterId);
      ids.splice(at < 0 ? ids.length : at + 1, 0, next++);
      return grid();
    })
    .handle('close_pane', ({ paneId }) => {
      if (failClose.has(paneId)) throw 'cannot close';
      ids = ids.filter((i) => i !== paneId);
      return grid();
    })
    .handle('save_session', () => null)
    .handle('set_live_workspace', () => null)
    .handle('quit_app', () => null);
  return { fake, failClose };
}

function controller() {
  const c = new WorkspaceController(terminalSettingsOf(DEFAULT_SETTINGS));
  c.setGridConfig({ rows: 0, cols: 0, pane_ids: [] }, true);
  return c;
}

describe('WorkspaceController', () => {
  let fake: FakeBridge;
  let failClose: Set<number>;
  beforeEach(() => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.stubGlobal('requestAnimationFrame', (fn: () => void) => setTimeout(fn, 0));
    ({ fake, failClose } = backend());
    setBridge(fake);
  });
  afterEach(() => {
    resetStartupReadsForTests();
    setBridge(null);
    vi.useRealTimers();
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });

  it('gives the views the font list built from the installed fonts, asking for them once', async () => {
    fake.handle('get_system_fonts', () => ['DejaVu Sans', 'DejaVu Sans Mono']);
    const c = controller();
    c.setSettings(DEFAULT_SETTINGS);
    await vi.waitFor(() => expect(c.terminals.settings.look.fontFamily).toBe('"DejaVu Sans Mono", monospace'));
    c.setSettings({ ...DEFAULT_SETTINGS, font_family: 'Consolas, "DejaVu Sans"' });
    expect(c.terminals.settings.look.fontFamily).toBe('"DejaVu Sans", "DejaVu Sans Mono", monospace');
    expect(fake.callsOf('get_system_fonts')).toHaveLength(1);
  });

  it('takes the font list the start-up reads asked for instead of asking again', async () => {
    fake
      .handle('is_demo_runtime', () => false)
      .handle('is_safe_boot_mode', () => false)
      .handle('load_settings', () => ({ ...DEFAULT_SETTINGS, restore_on_startup: false }))
      .handle('get_app_info', () => ({ name: 'Brisquel', version: '1.0' }) as never)
      .handle('check_startup_requirements', () => ({ missing: [] }))
      .handle('get_live_workspace', () => ({ pane_ids: [], statuses: [], workspace: null }))
      .handle('get_system_fonts', () => ['DejaVu Sans', 'DejaVu Sans Mono']);
    // The terms were accepted on this page before: the start-up goes as far as the workspace.
    const stored = new Map<string, string>();
    vi.stubGlobal('localStorage', { getItem: (k: string) => stored.get(k) ?? null, setItem: (k: string, v: string) => void stored.set(k, v) });
    storeTermsAccepted();
    startStartupReads();
    await vi.waitFor(() => expect(fake.callsOf('get_system_fonts')).toHaveLength(1));
    const c = controller();
    c.setSettings(DEFAULT_SETTINGS);
    await vi.waitFor(() => expect(c.terminals.settings.look.fontFamily).toBe('"DejaVu Sans Mono", monospace'));
    expect(fake.callsOf('get_system_fonts')).toHaveLength(1);
  });

  it('opens a pane, records what it is and makes it active; an empty grid had the session panel open', async () => {
    const c = controller();
    expect(c.state.panels.session.open).toBe(true);
    await c.openLocal('bash');
    await c.openSsh('web1');
    expect(c.state.gridConfig?.pane_ids).toEqual([0, 1]);
    expect(c.state.activePaneId).toBe(1);
    expect(c.state.panes.get(0)).toMatchObject({ type: 'Terminal', shellType: 'bash', host: '', baseName: 'bash', color: '#569cd6' });
    expect(c.state.panes.get(1)).toMatchObject({ type: 'Terminal', shellType: 'ssh', host: 'web1', baseName: 'web1' });
  });

  it('shows on the pane why its program did not get a paste, until the pane takes input again', async () => {
    const refusal = 'The program is not reading its input; 11 bytes were not sent';
    let refuse = true;
    fake
      .handle('plugin:clipboard-manager|read_text', () => 'large paste')
      .handle('pty_write', () => (refuse ? Promise.reject(refusal) : null));
    const c = controller();
    await c.openLocal('bash');
    await c.openLocal('bash');
    await c.terminals.input.paste(0);
    expect(c.state.inputErrors.get(0)).toBe(refusal);
    expect(c.state.inputErrors.has(1)).toBe(false);
    expect(c.state.clipboardError).toBeNull();
    refuse = false;
    await c.terminals.input.paste(0);
    expect(c.state.inputErrors.has(0)).toBe(false);
    refuse = true;
    await c.terminals.input.paste(1);
    expect(c.state.inputErrors.get(1)).toBe(refusal);
    c.terminals.input.dismissInputError(1);
    expect(c.state.inputErrors.size).toBe(0);
  });

  it('closes the floating session panel once a pane opened from it is there; a pinned or failed one stays', async () => {
    const cases: Array<{ pinned: boolean; fails: boolean; openAfter: boolean }> = [
      { pinned: false, fails: false, openAfter: false },
      { pinned: true, fails: false, openAfter: true },
      { pinned: false, fails: true, openAfter: true },
    ];
    for (const { pinned, fails, openAfter } of cases) {
      if (fails) fake.handle('open_pane', () => Promise.reject('no pty'));
      const c = controller();
      c.setDockPanel('session', { pinned });
      expect(c.state.panels.session.open).toBe(true);
      await c.openFromSessionPanel(() => c.openLocal('bash'));
      expect({ pinned, fails, open: c.state.panels.session.open }).toEqual({ pinned, fails, open: openAfter });
    }
  });

  it('drops a second request for the same host within a second, not a later one', async () => {
    vi.useFakeTimers();
    const c = controller();
    await Promise.all([c.openSsh('db'), c.openSsh('db')]);
    await c.openSsh('db');
    expect(fake.callsOf('open_pane')).toHaveLength(1);
    vi.advanceTimersByTime(1001);
    await c.openSsh('db');
    expect(fake.callsOf('open_pane')).toHaveLength(2);
  });

  it('duplicates a pane right after it, with its host, shell, stem and the next number', async () => {
    const c = controller();
    await c.openSsh('web1');
    await c.openLocal('zsh');
    c.rename(0, 'web1-2');
    c.cell.set({ panes: new Map(c.state.panes).set(0, { ...c.state.panes.get(0)!, baseName: 'web1' }) });
    await c.duplicate(0);
    expect(fake.callsOf('open_pane_after')).toEqual([{ afterId: 0 }]);
    expect(c.state.gridConfig?.pane_ids).toEqual([0, 2, 1]);
    expect(c.state.panes.get(2)).toMatchObject({ host: 'web1', shellType: 'ssh', baseName: 'web1', preferredNumber: 3 });
    expect(c.state.activePaneId).toBe(2);
  });

  it('opens the file pane of a terminal and the terminal of a file pane', async () => {
    const c = controller();
    await c.openSsh('db');
    await c.openCounterpart(0);
    expect(c.state.panes.get(1)).toMatchObject({ type: 'SftpFiler', host: 'db', shellType: 'ssh', name: 'db:sftp' });
    await c.openLocal('wsl');
    await c.openCounterpart(2);
    expect(c.state.panes.get(3)).toMatchObject({ type: 'LocalFiler', host: 'wsl', shellType: 'wsl', name: 'wsl:local' });
    vi.useFakeTimers();
    vi.advanceTimersByTime(1500);
    vi.useRealTimers();
    await c.openCounterpart(3);
    expect(c.state.panes.get(4)).toMatchObject({ type: 'Terminal', shellType: 'wsl' });
  });

  it('after closing the active pane the pane now at its place is active; a failed close goes on', async () => {
    const c = controller();
    for (let i = 0; i < 4; i++) await c.openLocal('bash');
    c.setActive(1);
    failClose.add(2);
    await c.closePanesPlainly([1, 2, 3]);
    expect(c.state.gridConfig?.pane_ids).toEqual([0, 2]);
    expect(c.state.activePaneId).toBe(2);
    expect(c.state.panes.has(1)).toBe(false);
    expect(c.state.panes.has(2)).toBe(true);
    await c.closePanesPlainly([0, 2].filter((id) => id !== 2));
    failClose.clear();
    await c.closePanesPlainly([2]);
    expect(c.state.gridConfig?.pane_ids).toEqual([]);
    expect(c.state.panels.session.open).toBe(true);
  });

  it('keeps the news that a pane log stopped short for the pane, its note until dismissed', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const c = controller();
    c.terminals.listen();
    await c.openLocal('bash');
    await c.openLocal('bash');
    fake.emit('pane-log-incomplete', { pane_id: 1, logged_bytes: 4194304, reason: 'No space left on device' });
    expect(c.state.logLosses.get(1)).toEqual({ loggedBytes: 4194304, reason: 'No space left on device', dismissed: false });
    expect(c.state.logLosses.has(0)).toBe(false);
    c.terminals.dismissLogLoss(1);
    // The note goes; what it said stays for the unsaved-logs dialog.
    expect(c.state.logLosses.get(1)).toEqual({ loggedBytes: 4194304, reason: 'No space left on device', dismissed: true });
    await c.closePanesPlainly([1]);
    expect(c.state.logLosses.has(1)).toBe(false);
  });

    it('tells the user when opening or closing a pane fails, until dismissed', async () => {
    const c = controller();
    await c.openLocal('bash');
    expect(c.state.failure).toBeNull();
    failClose.add(0);
    await c.closePanesPlainly([0]);
    expect(c.state.failure).toEqual({ action: 'closePane', reason: 'cannot close' });
    expect(c.state.gridConfig?.pane_ids).toEqual([0]);
    c.dismissFailure();
    expect(c.state.failure).toBeNull();
    fake.handle('open_pane', () => {
      throw 'Failed to spawn shell: No such file or directory';
    });
    await c.openLocal('zsh');
    expect(c.state.failure).toEqual({ action: 'openPane', reason: 'Failed to spawn shell: No such file or directory' });
    expect(c.state.gridConfig?.pane_ids).toEqual([0]);
  });

  it('the menu closes the panes of the rows above in grid-column layout', async () => {
    const c = controller();
    for (let i = 0; i < 7; i++) await c.openLocal('bash');
    c.setLayout('grid-column', 3);
    // The resize schedules a debounced refit; on the fake clock it cannot fire after this file's teardown.
    vi.useFakeTimers();
    c.areaResized({ width: 900, height: 540 });
    const asked: number[][] = [];
    c.setCloseFlow({ closePanesWithLogCheck: (ids) => void asked.push(ids), handleSaveLog: () => {} });
    c.closeMany('above', 4);
    c.closeMany('left', 0);
    expect(asked).toEqual([[0, 3, 6]]);
  });

  it('writes terminal panes only into the session, and not while a window close runs', async () => {
    const c = controller();
    await c.openLocal('bash');
    await c.openFiler('db', 'sftp');
    await c.openLocal('zsh');
    const session = buildSession(c.state, c.terminals);
    expect(session.panes.map((p) => p.id)).toEqual([0, 2]);
    expect(session.gridConfig).toEqual({ pane_ids: [0, 2], rows: 1, cols: 2 });

    await c.requestAppClose();
    const saved = fake.callsOf('save_session') as Array<{ session: string }>;
    expect(saved).toHaveLength(1);
    expect(JSON.parse(saved[0].session).panes).toHaveLength(2);
    // The plain close flow closed everything and quit; nothing overwrote the saved session.
    expect(fake.callsOf('quit_app')).toHaveLength(1);
    await c.session.saveNow();
    expect(fake.callsOf('save_session')).toHaveLength(1);
    // A user action afterwards (the close was cancelled, say) lets the session be written again.
    await c.openLocal('bash');
    await c.session.saveNow();
    expect(fake.callsOf('save_session')).toHaveLength(2);
  });

  it('the toolbar panels close each other as the toolbar wants', () => {
    const c = controller();
    c.togglePanel('settings');
    expect(c.state.panels.settings).toBe(true);
    c.togglePanel('sshAgent');
    expect(c.state.panels).toMatchObject({ settings: false, sshAgent: true });
    c.togglePanel('assistant');
    expect(c.state.panels).toMatchObject({ sshAgent: false, assistant: { open: true } });
    c.togglePanel('settings');
    c.togglePanel('session', false);
    c.togglePanel('session');
    expect(c.state.panels).toMatchObject({ settings: false, session: { open: true } });
  });

  it('marks every pane dead while the backend is lost, and starts the page again when a new run answers', () => {
    const c = controller();
    const restarts: string[] = [];
    c.terminals.onNewRun = () => restarts.push('again');
    c.terminals.listen();
    fake.emit('pane-status', { pane_id: 0, status: 'Connected' });
    fake.emit('bridge-connection', { connected: false });
    expect(c.state.backendLost).toBe(true);
    // The statuses themselves stay what the backend last said, so nothing saved calls the panes closed.
    expect(c.state.statuses.get(0)).toBe('Connected');
    fake.emit('bridge-connection', { connected: true, newRun: false });
    expect(c.state.backendLost).toBe(false);
    expect(restarts).toEqual([]);
    fake.emit('bridge-connection', { connected: false });
    fake.emit('bridge-connection', { connected: true, newRun: true });
    expect(restarts).toEqual(['again']);
    expect(c.state.backendLost).toBe(true);
  });

  it('takes live panes over as described, with the statuses it knows best, and starts nothing', () => {
    const c = new WorkspaceController(terminalSettingsOf(DEFAULT_SETTINGS));
    const acks: Array<[number, number]> = [];
    Object.assign(fake, { ack: (pane: number, bytes: number) => void acks.push([pane, bytes]) });
    fake.handle('set_live_workspace', () => null);
    c.terminals.listen();
    // Output replayed before the grid exists waits for the views; a pane that is gone lets its output go.
    fake.emit('pty-output', { pane_id: 2, data: new Uint8Array([65, 66]), clear_screen: false, has_visible_content: true });
    fake.emit('pty-output', { pane_id: 8, data: new Uint8Array([67, 68, 69]), clear_screen: false, has_visible_content: true });
    fake.emit('pane-status', { pane_id: 5, status: 'Disconnected' });
    const description = JSON.stringify({
      panes: [
        { id: 2, type: 'Terminal', host: '', shellType: 'bash', name: 'bash-1', baseName: 'bash', color: '#aabbcc' },
        { id: 5, type: 'Terminal', host: 'web', shellType: 'ssh', name: 'web', baseName: 'web' },
        { id: 6, type: 'LocalFiler', host: 'bash', shellType: 'bash', name: 'bash:local', baseName: '' },
      ],
      layoutMode: 'grid',
      maxGridCols: 3,
      activePaneId: 5,
    });
    const live = {
      pane_ids: [2, 5, 6, 7],
      statuses: new Map([
        [2, 'Connected'],
        [5, 'Connected'],
      ] as const),
      workspace: description,
      screens: new Map([
        [5, 'saved web screen'],
        [6, 'a file pane has no screen'],
      ]),
    };
    const grid = { rows: 2, cols: 2, pane_ids: [2, 5, 6, 7] };
    c.adoptLiveWorkspace(live, grid);
    const s = c.state;
    expect(s.gridConfig).toBe(grid);
    expect(s.panes.get(2)).toEqual({ type: 'Terminal', host: '', shellType: 'bash', name: 'bash-1', baseName: 'bash', color: '#aabbcc' });
    expect(s.panes.get(6)?.type).toBe('LocalFiler');
    // A pane the description does not know yet (opened just before the reload) is still taken over.
    expect(s.panes.get(7)).toMatchObject({ type: 'Terminal', name: '7' });
    // The event came after the backend's answer was made, so it is the newer one.
    expect(s.statuses.get(5)).toBe('Disconnected');
    expect(s.statuses.get(2)).toBe('Connected');
    expect(s.layoutMode).toBe('grid');
    expect(s.maxGridCols).toBe(3);
    expect(s.activePaneId).toBe(5);
    expect([...c.terminals.adopted].sort()).toEqual([
      [2, undefined],
      [5, 'saved web screen'],
      [7, undefined],
    ]);
    expect(acks).toEqual([[8, 3]]);
    for (const cmd of ['init_pty', 'reconnect_pane', 'open_pane', 'restore_panes', 'get_grid_config', 'save_session']) {
      expect(fake.callsOf(cmd as never)).toHaveLength(0);
    }
    // The description is kept for the next page as this one sees it.
    const kept = fake.callsOf('set_live_workspace') as Array<{ workspace: string }>;
    expect(JSON.parse(kept[kept.length - 1].workspace).panes.map((p: { id: number }) => p.id)).toEqual([2, 5, 6, 7]);
  });

  it('starts the connected panes of a restored session before their views exist, keeping what they report', async () => {
    const c = new WorkspaceController(terminalSettingsOf(DEFAULT_SETTINGS));
    const acks: Array<[number, number]> = [];
    Object.assign(fake, { ack: (pane: number, bytes: number) => void acks.push([pane, bytes]) });
    c.terminals.listen();
    // The backend says Connected before it answers, as a started shell does.
    fake.handle('reconnect_pane', ({ paneId }) => (fake.emit('pane-status', { pane_id: paneId, status: 'Connected' }), null));
    fake.handle('get_pane_log_size', () => 12);
    fake.handle('get_system_fonts', () => []);
    const pane = (id: number, host: string, shellType: string, wasConnected: boolean) =>
      ({ id, host, shellType, name: `p${id}`, baseName: `p${id}`, serializedContent: `saved-${id}`, wasConnected });
    const session = {
      panes: [pane(4, '', 'bash', true), pane(7, 'web', 'ssh', false), pane(9, 'db', '', true)],
      gridConfig: { pane_ids: [4, 7, 9], rows: 1, cols: 3 },
      layout: { layoutMode: 'grid', maxGridCols: 3, maxGridRows: 5, colSizes: [1, 1, 1], rowSizes: [1] },
    };
    const grid = { rows: 1, cols: 3, pane_ids: [4, 7, 9] };
    c.restoreEarly(session, grid, { ...DEFAULT_SETTINGS, font_size: 19 });
    // Only the panes that were connected, at once, with their own host and shell (an SSH pane by default).
    expect(fake.callsOf('reconnect_pane')).toEqual([
      { paneId: 4, cols: 80, rows: 24, host: '', shellType: 'bash' },
      { paneId: 9, cols: 80, rows: 24, host: 'db', shellType: 'ssh' },
    ]);
    expect(c.terminals.settings.look.fontSize).toBe(19);
    expect(c.state.gridConfig).toBe(grid);
    expect(c.state.layoutMode).toBe('grid');
    expect(c.isRestoredEarly(session)).toBe(true);
    await vi.waitFor(() => expect(fake.callsOf('get_pane_log_size')).toHaveLength(2));
    expect([...c.state.statuses]).toEqual([[4, 'Connected'], [7, 'Disconnected'], [9, 'Connected']]);
    // Their output waits for the views: nothing is acknowledged, so none of it is lost.
    fake.emit('pty-output', { pane_id: 4, data: new Uint8Array([65, 66]), clear_screen: false, has_visible_content: true });
    expect(acks).toEqual([]);
    // The shell's binding sees the same session and leaves it; a second early restore starts nothing.
    c.restoreEarly(session, grid, DEFAULT_SETTINGS);
    expect(fake.callsOf('reconnect_pane')).toHaveLength(2);
    expect([...c.state.statuses]).toEqual([[4, 'Connected'], [7, 'Disconnected'], [9, 'Connected']]);
    expect(c.isRestoredEarly({ ...session })).toBe(false);
  });

  it('makes the first pane active when the described one is not live any more', () => {
    const c = new WorkspaceController(terminalSettingsOf(DEFAULT_SETTINGS));
    c.adoptLiveWorkspace({ pane_ids: [3, 4], statuses: new Map(), workspace: '{"activePaneId": 9}' }, { rows: 1, cols: 2, pane_ids: [3, 4] });
    expect(c.state.activePaneId).toBe(3);
  });
});
