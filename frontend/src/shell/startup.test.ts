import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, setBridge } from '../bridge';
import { defaultSettings, type AppSettings } from '../settings';
import { resetStartupForTests, runStartup, type StartupEffects } from './startup';
import type { LiveWorkspace, SavedSession } from '../common';

const GRID0 = { rows: 0, cols: 0, pane_ids: [] };

function recorder(over: Partial<{ termsAccepted: boolean; isCurrent: () => boolean }> = {}) {
  const seen = {
    cleared: 0,
    settings: [] as AppSettings[],
    termsLanguage: [] as string[],
    missing: [] as string[][],
    restored: [] as SavedSession[],
    adopted: [] as LiveWorkspace[],
    grids: [] as unknown[],
    demo: [] as boolean[],
  };
  const fx: StartupEffects = {
    isCurrent: over.isCurrent ?? (() => true),
    termsAccepted: () => over.termsAccepted ?? true,
    setDemo: (d) => seen.demo.push(d),
    clearForSafeBoot: () => void seen.cleared++,
    applySettings: (s) => void seen.settings.push(s),
    setTermsLanguage: (l) => void seen.termsLanguage.push(l),
    setMissing: (k) => void seen.missing.push(k),
    restoreSession: (s) => void seen.restored.push(s),
    adoptLiveWorkspace: (l) => void seen.adopted.push(l),
    setGridConfig: (g) => void seen.grids.push(g),
  };
  return { fx, seen };
}

function backend(settings: Partial<AppSettings> = {}) {
  return new FakeBridge()
    .handle('is_demo_runtime', () => false)
    .handle('is_safe_boot_mode', () => false)
    .handle('load_settings', () => ({ ...defaultSettings(), ...settings }))
    .handle('save_settings', () => null)
    .handle('check_startup_requirements', () => ({ missing: [] }))
    .handle('get_live_workspace', () => ({ pane_ids: [], statuses: [], workspace: null }))
    .handle('log_message', () => null);
}

function unchecked(b: FakeBridge, cmd: string, fn: (args: any) => unknown) {
  (b as any).handle(cmd, fn);
}

let logs: string[];
beforeEach(() => {
  resetStartupForTests();
  logs = [];
  vi.spyOn(console, 'log').mockImplementation((...a: unknown[]) => void logs.push(a.map(String).join(' ')));
  vi.spyOn(console, 'error').mockImplementation((...a: unknown[]) => void logs.push(`ERROR ${a.map(String).join(' ')}`));
});
afterEach(() => {
  vi.restoreAllMocks();
  setBridge(null);
});

const session = (panes: number[]) =>
  JSON.stringify({
    panes: panes.map((id) => ({ id, host: `h${id}`, shellType: 'ssh', name: `h${id}`, baseName: `h${id}`, serializedContent: '', wasConnected: false })),
    gridConfig: { pane_ids: panes, rows: 1, cols: panes.length },
    layoutMode: 'grid',
  });

describe('start-up sequence', () => {
  it('starts fresh: checks the tools and takes an empty grid', async () => {
    const b = backend();
    b.handle('check_startup_requirements', () => ({ missing: [{ key: 'sshAgent' }, { key: 'bogus' }, { key: 'ssh' }] }));
    unchecked(b, 'get_grid_config', () => GRID0);
    setBridge(b);
    const { fx, seen } = recorder();
    await runStartup(fx);
    expect(b.calls.map((c) => c.cmd)).toEqual(['is_demo_runtime', 'is_safe_boot_mode', 'load_settings', 'check_startup_requirements', 'get_live_workspace', 'get_grid_config']);
    expect(seen.missing).toEqual([['sshAgent', 'ssh']]);
    expect(seen.grids).toEqual([GRID0]);
    expect(seen.demo).toEqual([false]);
    expect(logs).toContain('[App] Fresh start');
  });

  it('stops at the terms gate in the language of the settings', async () => {
    const b = backend({ language: 'ja' });
    setBridge(b);
    const { fx, seen } = recorder({ termsAccepted: false });
    await runStartup(fx);
    expect(b.calls.map((c) => c.cmd)).toEqual(['is_demo_runtime', 'is_safe_boot_mode', 'load_settings']);
    expect(seen.termsLanguage).toEqual(['ja']);
    expect(seen.grids).toEqual([]);
  });

  it('clears local storage on a safe boot once per page and then asks for the terms', async () => {
    const b = backend();
    b.handle('is_safe_boot_mode', () => true);
    setBridge(b);
    const first = recorder({ termsAccepted: true });
    await runStartup(first.fx);
    expect(first.seen.cleared).toBe(1);
    expect(first.seen.termsLanguage).toEqual(['en']);
    expect(logs).toContain('[App] Safe boot mode: localStorage cleared');
    expect(b.callsOf('check_startup_requirements')).toHaveLength(0);
    const second = recorder({ termsAccepted: true });
    unchecked(b, 'get_grid_config', () => GRID0);
    await runStartup(second.fx);
    expect(second.seen.cleared).toBe(0);
    expect(second.seen.grids).toEqual([GRID0]);
  });

  it('saves migrated theme colours without waiting and goes on with them', async () => {
    const b = backend({ app_theme: 'default', theme_color_hover_text: '#f0fff0', theme_color_highlight_text: '#ffffff' });
    b.handle('save_settings', () => Promise.reject('disk full'));
    setBridge(b);
    const { fx, seen } = recorder({ termsAccepted: false });
    await runStartup(fx);
    await Promise.resolve();
    expect(b.callsOf('save_settings')).toEqual([{ settings: expect.objectContaining({ theme_color_hover_text: '#242454' }) }]);
    expect(seen.settings[0].theme_color_highlight_text).toBe('#17174b');
    expect(logs).toContain('ERROR [App] settings migration error: disk full');
  });

  it('does not save settings that need no migration', async () => {
    const b = backend();
    setBridge(b);
    await runStartup(recorder({ termsAccepted: false }).fx);
    expect(b.callsOf('save_settings')).toHaveLength(0);
  });

  it('restores the last session, registering every log and ignoring a failed one', async () => {
    const b = backend({ restore_on_startup: true });
    unchecked(b, 'load_session', () => session([4, 7]));
    unchecked(b, 'restore_panes', (a: { paneIds: number[]; rows: number; cols: number }) => ({ rows: a.rows, cols: a.cols, pane_ids: a.paneIds }));
    unchecked(b, 'register_log_file', (a: { paneId: number }) => (a.paneId === 4 ? Promise.reject('no log') : null));
    setBridge(b);
    const { fx, seen } = recorder();
    await runStartup(fx);
    expect(b.callsOf('restore_panes' as never)).toEqual([{ paneIds: [4, 7], rows: 1, cols: 2 }]);
    expect(b.callsOf('register_log_file' as never)).toEqual([{ paneId: 4 }, { paneId: 7 }]);
    expect(seen.restored[0].panes.map((p) => p.id)).toEqual([4, 7]);
    expect(seen.restored[0].layout.maxGridCols).toBe(5);
    expect(seen.grids).toEqual([{ rows: 1, cols: 2, pane_ids: [4, 7] }]);
    expect(logs).toContain('[App] Session restored: 2 panes');
  });

  it.each([
    ['no session file', null, '[App] Fresh start'],
    ['an empty session text', '', '[App] Fresh start'],
    ['a session without panes', '{}', 'ERROR [App] Session init error:'],
    ['a session that is not JSON', '{', 'ERROR [App] Session init error:'],
  ])('falls back to an empty workspace with %s', async (_n, text, line) => {
    const b = backend({ restore_on_startup: true });
    unchecked(b, 'load_session', () => text);
    unchecked(b, 'get_grid_config', () => GRID0);
    setBridge(b);
    const { fx, seen } = recorder();
    await runStartup(fx);
    expect(seen.grids).toEqual([GRID0]);
    expect(seen.restored).toEqual([]);
    expect(logs.some((l) => l.startsWith(line))).toBe(true);
    expect(b.callsOf('restore_panes' as never)).toHaveLength(0);
  });

  it('keeps the welcome screen when the commands are not available yet', async () => {
    const b = new FakeBridge().handle('is_demo_runtime', () => false).handle('is_safe_boot_mode', () => false);
    setBridge(b);
    const { fx, seen } = recorder();
    await runStartup(fx);
    expect(logs).toContain('ERROR [App] Session init error: not available yet: load_settings');
    expect(b.calls.map((c) => c.cmd)).toContain('get_grid_config');
    expect(seen.grids).toEqual([]);
  });

  it('lets only the latest of two overlapping runs restore panes', async () => {
    const b = backend({ restore_on_startup: true });
    const pending: Array<(t: string) => void> = [];
    unchecked(b, 'load_session', () => new Promise<string>((r) => pending.push(r)));
    unchecked(b, 'restore_panes', (a: { paneIds: number[]; rows: number; cols: number }) => ({ rows: a.rows, cols: a.cols, pane_ids: a.paneIds }));
    unchecked(b, 'register_log_file', () => null);
    setBridge(b);
    let generation = 1;
    const first = recorder({ isCurrent: () => generation === 1 });
    const second = recorder({ isCurrent: () => generation === 2 });
    const runA = runStartup(first.fx);
    await vi.waitFor(() => expect(pending).toHaveLength(1));
    generation = 2; // e.g. the terms were accepted, or React ran the effect again
    const runB = runStartup(second.fx);
    await vi.waitFor(() => expect(pending).toHaveLength(2));
    pending[1](session([1]));
    await runB;
    pending[0](session([1]));
    await runA;
    expect(b.callsOf('restore_panes' as never)).toHaveLength(1);
    expect(first.seen.grids).toEqual([]);
    expect(first.seen.restored).toEqual([]);
    expect(second.seen.grids).toEqual([{ rows: 1, cols: 1, pane_ids: [1] }]);
  });

  it.each([
    ['restore on', true, [[5, 'saved-5']]],
    ['restore off', false, []],
  ])('takes live panes over as they are with %s: nothing is restored, started or reset', async (_n, restore, screens) => {
    const b = backend({ restore_on_startup: restore });
    const description = JSON.stringify({ panes: [{ id: 3, type: 'Terminal', host: '', shellType: 'bash', name: 'bash-1', baseName: 'bash' }] });
    b.handle('get_live_workspace', () => ({
      pane_ids: [3, 5, 3],
      statuses: [
        { pane_id: 3, status: 'Connected' },
        { pane_id: 5, status: 'Bogus' },
      ],
      workspace: description,
    }));
    const saved = JSON.parse(session([3, 5]));
    saved.panes[1].serializedContent = 'saved-5';
    unchecked(b, 'load_session', () => JSON.stringify(saved));
    setBridge(b);
    const { fx, seen } = recorder();
    await runStartup(fx);
    expect(seen.adopted).toHaveLength(1);
    expect(seen.adopted[0].pane_ids).toEqual([3, 5]);
    expect([...seen.adopted[0].statuses]).toEqual([[3, 'Connected']]);
    expect(seen.adopted[0].workspace).toBe(description);
    // The saved screens are read only where a session could have been restored.
    expect([...(seen.adopted[0].screens ?? [])]).toEqual(screens);
    expect(seen.grids).toEqual([{ rows: 1, cols: 2, pane_ids: [3, 5] }]);
    expect(seen.restored).toEqual([]);
    for (const cmd of ['restore_panes', 'register_log_file', 'get_grid_config', 'save_session']) expect(b.callsOf(cmd as never)).toHaveLength(0);
    expect(logs).toContain('[App] Took over 2 live panes');
  });

  it.each([
    ['no session file', () => null],
    ['a session that is not JSON', () => '{'],
    ['a failing read', () => Promise.reject('cannot read')],
  ])('takes live panes over without saved screens with %s', async (_n, read) => {
    const b = backend({ restore_on_startup: true });
    b.handle('get_live_workspace', () => ({ pane_ids: [0], statuses: [], workspace: null }));
    unchecked(b, 'load_session', read);
    setBridge(b);
    const { fx, seen } = recorder();
    await runStartup(fx);
    expect(seen.adopted).toHaveLength(1);
    expect(seen.adopted[0].screens?.size).toBe(0);
    expect(seen.grids).toEqual([{ rows: 1, cols: 1, pane_ids: [0] }]);
  });

  it('restores as before when the backend cannot list live panes', async () => {
    const b = backend({ restore_on_startup: true });
    b.handle('get_live_workspace', () => Promise.reject('not available yet: get_live_workspace'));
    unchecked(b, 'load_session', () => session([2]));
    unchecked(b, 'restore_panes', (a: { paneIds: number[]; rows: number; cols: number }) => ({ rows: a.rows, cols: a.cols, pane_ids: a.paneIds }));
    unchecked(b, 'register_log_file', () => null);
    setBridge(b);
    const { fx, seen } = recorder();
    await runStartup(fx);
    expect(seen.adopted).toEqual([]);
    expect(seen.grids).toEqual([{ rows: 1, cols: 1, pane_ids: [2] }]);
    expect(logs).toContain('ERROR [App] get_live_workspace error: not available yet: get_live_workspace');
  });
});
