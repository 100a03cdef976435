// The start-up sequence of the page: safe boot, settings and their migration, the terms gate, the
// OpenSSH check, then the panes still live (after a reload), the last session or a fresh workspace. It runs when the page starts and again
// whenever the terms-accepted state changes.
//
// Runs may overlap (React runs effects twice in development; accepting the terms starts a new run
// while the first may still wait). Only the latest run applies anything: every step checks that its
// run is still current before it changes the page or calls a command with side effects, so two runs
// can never both restore panes.
import { errorText, invoke } from '../bridge';
import './commands';
import { asGrid, knownMissing, liveGrid, parseLiveWorkspace, parseSession, type LiveWorkspace, type RequirementKey, type SavedSession } from '../common';
import { migrateThemeSettings, type AppSettings } from '../settings';
import { ahead, askLaterReads, earlyFirstReads, earlyLaterReads } from './startupReads';
import type { GridConfig } from './workspaceSlot';

export interface StartupEffects {
  isCurrent(): boolean;
  termsAccepted(): boolean;
  setDemo(demo: boolean): void;
  // Clears the page's local storage and marks the terms as not accepted.
  clearForSafeBoot(): void;
  applySettings(settings: AppSettings): void;
  setTermsLanguage(language: string): void;
  setMissing(keys: RequirementKey[]): void;
  // The grid restore_panes answered comes with the session; setGridConfig follows with the same one.
  restoreSession(session: SavedSession, grid: GridConfig): void;
  // Panes are live (the page was reloaded, or opened once more): the workspace takes them over.
  adoptLiveWorkspace(live: LiveWorkspace): void;
  setGridConfig(grid: GridConfig): void;
}

class Superseded extends Error {}

let safeBootHandled = false;

// Lets tests start as a freshly loaded page.
export function resetStartupForTests(): void {
  safeBootHandled = false;
}

export async function runStartup(fx: StartupEffects): Promise<void> {
  const step = async <T>(p: Promise<T>): Promise<T> => {
    const v = await p;
    if (!fx.isCurrent()) throw new Superseded();
    return v;
  };
  try {
    await sequence(fx, step);
  } catch (e) {
    if (e instanceof Superseded || !fx.isCurrent()) return;
    console.error('[App] Session init error:', errorText(e));
    try {
      const grid = asGrid(await invoke('get_grid_config'));
      if (fx.isCurrent()) fx.setGridConfig(grid);
    } catch (e2) {
      // The welcome screen stays.
      if (fx.isCurrent()) console.error('[App] get_grid_config error:', errorText(e2));
    }
  }
}

// The saved screen of each pane of a session text; none when there is no readable session.
function savedScreens(text: string | null): Map<number, string> {
  const screens = new Map<number, string>();
  if (!text) return screens;
  try {
    for (const p of parseSession(text).panes) if (p.serializedContent !== '') screens.set(p.id, p.serializedContent);
  } catch {
    // A session that cannot be read has nothing to show; the panes are taken over all the same.
  }
  return screens;
}

// Null when the backend cannot say; the start goes on as if no pane were live.
async function liveWorkspace(answer: Promise<unknown>): Promise<LiveWorkspace | null> {
  try {
    return parseLiveWorkspace(await answer);
  } catch (e) {
    console.error('[App] get_live_workspace error:', errorText(e));
    return null;
  }
}

async function sequence(fx: StartupEffects, step: <T>(p: Promise<T>) => Promise<T>): Promise<void> {
  // The first run takes what the index bundle asked for before this code was even loaded.
  const first = earlyFirstReads();
  const demo = ahead(first?.demo ?? invoke('is_demo_runtime'));
  const safeBootAnswer = ahead(first?.safeBoot ?? invoke('is_safe_boot_mode'));
  const loadedAnswer = ahead(first?.settings ?? invoke('load_settings'));
  fx.setDemo(await step(demo));

  const safeBoot = await step(safeBootAnswer);
  let termsAccepted = fx.termsAccepted();
  if (!safeBootHandled) {
    safeBootHandled = true;
    if (safeBoot) {
      fx.clearForSafeBoot();
      console.log('[App] Safe boot mode: localStorage cleared');
      termsAccepted = false;
    }
  }

  const loaded = await step(loadedAnswer);
  const settings = migrateThemeSettings(loaded);
  if (settings !== loaded) {
    invoke('save_settings', { settings }).catch((e: unknown) => console.error('[App] settings migration error:', errorText(e)));
  }
  fx.applySettings(settings);

  if (!termsAccepted) {
    fx.setTermsLanguage(settings.language);
    return;
  }

  const later = earlyLaterReads(settings.restore_on_startup) ?? askLaterReads(settings.restore_on_startup);
  const missing = later.missing;
  const liveAnswer = liveWorkspace(later.live);
  const sessionText = later.session;
  fx.setMissing(knownMissing(await step(missing)));

  // Panes that still run belong to this page now: neither restored again nor replaced by a fresh start.
  const live = await step(liveAnswer);
  if (live && live.pane_ids.length > 0) {
    const screens = sessionText ? savedScreens(await step(sessionText.catch(() => null))) : new Map<number, string>();
    fx.adoptLiveWorkspace({ ...live, screens });
    fx.setGridConfig(liveGrid(live));
    console.log(`[App] Took over ${live.pane_ids.length} live panes`);
    return;
  }

  const text = sessionText ? await step(sessionText) : null;
  if (typeof text === 'string' && text !== '') {
    const session = parseSession(text);
    const { pane_ids, rows, cols } = session.gridConfig;
    const grid = asGrid(await step(invoke('restore_panes', { paneIds: pane_ids, rows, cols })));
    await step(Promise.all(session.panes.map((p) => invoke('register_log_file', { paneId: p.id }).catch(() => null))));
    fx.restoreSession(session, grid);
    fx.setGridConfig(grid);
    console.log(`[App] Session restored: ${session.panes.length} panes`);
    return;
  }

  fx.setGridConfig(asGrid(await step(invoke('get_grid_config'))));
  console.log('[App] Fresh start');
}
