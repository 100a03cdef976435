// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, setBridge } from '../bridge';
import { defaultSettings, type AppSettings } from '../settings';
import { resetStartupForTests, runStartup, type StartupEffects } from './startup';
import { earlyAppInfo, earlySystemFonts, resetStartupReadsForTests, startStartupReads } from './startupReads';
import { storeTermsAccepted } from './terms/termsVersion';

const SESSION = JSON.stringify({
  panes: [{ id: 2, host: '', shellType: 'bash', name: 'bash', baseName: 'bash', serializedContent: '', wasConnected: true }],
  gridConfig: { pane_ids: [2], rows: 1, cols: 1 },
  layoutMode: 'tab',
});

// A backend whose answers wait until the test lets them go, so that the test sees what was asked
// for before the sequence ran.
function backend(over: { safeBoot?: boolean; settings?: Partial<AppSettings> } = {}) {
  let release: () => void = () => {};
  const gate = new Promise<void>((r) => (release = r));
  const later = <T,>(v: T) => gate.then(() => v);
  const b = new FakeBridge()
    .handle('is_demo_runtime', () => later(false))
    .handle('is_safe_boot_mode', () => later(over.safeBoot ?? false))
    .handle('load_settings', () => later({ ...defaultSettings(), restore_on_startup: true, ...over.settings }))
    .handle('get_app_info', () => later({ name: 'Brisquel', version: '1.0' } as never))
    .handle('check_startup_requirements', () => later({ missing: [] }))
    .handle('get_live_workspace', () => later({ pane_ids: [], statuses: [], workspace: null }))
    .handle('load_session', () => later(SESSION))
    .handle('get_system_fonts', () => later(['DejaVu Sans Mono', 'Noto Sans Mono']))
    .handle('log_message', () => null);
  (b as any).handle('restore_panes', (a: { paneIds: number[]; rows: number; cols: number }) => ({ rows: a.rows, cols: a.cols, pane_ids: a.paneIds }));
  (b as any).handle('register_log_file', () => null);
  (b as any).handle('get_grid_config', () => ({ rows: 0, cols: 0, pane_ids: [] }));
  return { b, release };
}

function effects(termsAccepted: boolean) {
  const seen = { restored: 0, termsGate: 0, cleared: 0 };
  const fx: StartupEffects = {
    isCurrent: () => true,
    termsAccepted: () => termsAccepted,
    setDemo: () => {},
    clearForSafeBoot: () => void seen.cleared++,
    applySettings: () => {},
    setTermsLanguage: () => void seen.termsGate++,
    setMissing: () => {},
    restoreSession: () => void seen.restored++,
    adoptLiveWorkspace: () => {},
    setGridConfig: () => {},
  };
  return { fx, seen };
}

const settle = () => new Promise((r) => setTimeout(r, 0));
const cmds = (b: FakeBridge) => b.calls.map((c) => c.cmd).filter((c) => c !== 'log_message');

beforeEach(() => {
  resetStartupForTests();
  resetStartupReadsForTests();
  localStorage.clear();
  vi.spyOn(console, 'log').mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
  setBridge(null);
});

describe('start-up reads asked for by the first bundle', () => {
  it('are all asked for before the sequence runs, which asks for none of them again and restores in the same order', async () => {
    storeTermsAccepted();
    const { b, release } = backend();
    setBridge(b);
    startStartupReads();
    expect(cmds(b)).toEqual(['is_demo_runtime', 'is_safe_boot_mode', 'load_settings', 'get_app_info']);
    release();
    await settle();
    // The first answers said the sequence will go on: the second group went out without it.
    expect(cmds(b)).toEqual([
      'is_demo_runtime', 'is_safe_boot_mode', 'load_settings', 'get_app_info',
      'check_startup_requirements', 'get_live_workspace', 'load_session', 'get_system_fonts',
    ]);
    const { fx, seen } = effects(true);
    await runStartup(fx);
    expect(cmds(b)).toEqual([
      'is_demo_runtime', 'is_safe_boot_mode', 'load_settings', 'get_app_info',
      'check_startup_requirements', 'get_live_workspace', 'load_session', 'get_system_fonts', 'restore_panes', 'register_log_file',
    ]);
    expect(seen.restored).toBe(1);
    // The app information and the fonts go to their one taker each.
    await expect(earlyAppInfo()).resolves.toMatchObject({ name: 'Brisquel' });
    expect(earlyAppInfo()).toBeNull();
    await expect(earlySystemFonts()).resolves.toEqual(['DejaVu Sans Mono', 'Noto Sans Mono']);
    expect(earlySystemFonts()).toBeNull();
  });

  it('are taken by the first run only: a later run asks again', async () => {
    storeTermsAccepted();
    const { b, release } = backend();
    setBridge(b);
    startStartupReads();
    release();
    await runStartup(effects(true).fx);
    b.calls.length = 0;
    resetStartupForTests();
    await runStartup(effects(true).fx);
    expect(cmds(b)).toEqual(['is_demo_runtime', 'is_safe_boot_mode', 'load_settings', 'check_startup_requirements', 'get_live_workspace', 'load_session', 'restore_panes', 'register_log_file']);
  });

  const stops: Array<{ name: string; safeBoot: boolean; accepted: boolean }> = [
    { name: 'a safe boot', safeBoot: true, accepted: true },
    { name: 'terms not accepted on this page', safeBoot: false, accepted: false },
  ];
  for (const c of stops) {
    it(`ask for nothing past the settings early on ${c.name}, and the sequence stops at the terms gate`, async () => {
      if (c.accepted) storeTermsAccepted();
      const { b, release } = backend({ safeBoot: c.safeBoot });
      setBridge(b);
      startStartupReads();
      release();
      await settle();
      const { fx, seen } = effects(c.accepted);
      await runStartup(fx);
      expect(cmds(b)).toEqual(['is_demo_runtime', 'is_safe_boot_mode', 'load_settings', 'get_app_info']);
      expect(seen.termsGate).toBe(1);
      expect(seen.cleared).toBe(c.safeBoot ? 1 : 0);
    });
  }

  it('leave the session unread when it is not restored, and the sequence starts fresh with them', async () => {
    storeTermsAccepted();
    const { b, release } = backend({ settings: { restore_on_startup: false } });
    setBridge(b);
    startStartupReads();
    release();
    await settle();
    expect(cmds(b)).not.toContain('load_session');
    const { fx } = effects(true);
    await runStartup(fx);
    expect(cmds(b).filter((c) => c === 'check_startup_requirements')).toHaveLength(1);
    expect(cmds(b)).toContain('get_grid_config');
    expect(cmds(b)).not.toContain('restore_panes');
  });
});
