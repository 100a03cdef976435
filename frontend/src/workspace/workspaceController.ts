// The workspace's actions: opening, duplicating, naming, closing and reconnecting panes, the layout,
// the panels of the toolbar, the shell's binding and the restored session.
import { errorText, invoke } from '../bridge';
import { StateCell, terminalFontStack, type LiveWorkspace, type SavedSession } from '../common';
import type { AppSettings } from '../settings';
import { earlySystemFonts, type WorkspaceController as ShellWorkspaceController } from '../shell';
import type { FilerLlmContext } from './filerContext';
import { closeTargets, computeGridGeometry, DEFAULT_MAX_GRID, defaultTrackSizes, type CloseKind } from './gridGeometry';
import { localShellStem, preferredNumberForDuplicate } from './paneNaming';
import { PaneTerminals, type TerminalSettings } from './paneTerminals';
import { DescriptionPublisher, readDescription } from './liveWorkspace';
import { loadPanels, storePanels, togglePanel, type ToolbarPanel } from './panels';
import { buildSession, SessionWriter, type SessionPane } from './session';
import {
  CLOSED_SEARCH,
  initialState,
  NEW_PANE_COLOR,
  toggled,
  withEntry,
  withoutKeys,
  type FailedAction,
  type PaneInfo,
  type WorkspaceState,
} from './store';
import { isFilerType, LOCAL_SHELLS, type GridConfig, type LayoutMode, type PaneStatus } from './types';

const DUPLICATE_REQUEST_WINDOW_MS = 1000;
const DEMO_REFRESH_AGAIN_MS = 1200;
const SESSION_SAVE_DELAY_MS = 400;
// Output alone changes only the saved screens: written at most every ten seconds while it flows.
const SESSION_CONTENT_SAVE_DELAY_MS = 10_000;

// What the close flow offers the workspace (its own module plugs in here; see setCloseFlow).
export interface CloseFlow {
  closePanesWithLogCheck(paneIds: number[], quit: boolean): Promise<void> | void;
  handleSaveLog(paneId: number): Promise<void> | void;
}

export interface RestoredLayout {
  layoutMode?: string;
  maxGridCols?: number;
  maxGridRows?: number;
  colSizes?: number[];
  rowSizes?: number[];
  activePaneId?: number;
}

// `installedFonts`: the system's font families once known; the view's font list is built from them.
export function terminalSettingsOf(s: AppSettings, installedFonts: readonly string[] | null = null): TerminalSettings {
  return {
    look: {
      fontSize: s.font_size,
      fontFamily: terminalFontStack(s.font_family, installedFonts),
      scrollback: s.terminal_scrollback,
      background: s.theme_color_terminal_bg,
      foreground: s.theme_color_terminal_fg,
      hit: s.theme_color_terminal_hit,
    },
    clipboardMode: s.terminal_clipboard_mode,
  };
}

function logError(prefix: string, e: unknown): void {
  console.error(prefix, errorText(e));
}

function isLayout(v: unknown): v is LayoutMode {
  return v === 'tab' || v === 'grid' || v === 'grid-column';
}

export class WorkspaceController {
  readonly cell: StateCell<WorkspaceState>;
  readonly terminals: PaneTerminals;
  settings: AppSettings | null = null;
  private installedFonts: readonly string[] | null = null;
  private fontsAsked = false;
  private readonly requests = new Map<string, { busy: boolean; at: number }>();
  private areaSize: { width?: number; height?: number } = {};
  readonly session: SessionWriter;
  private readonly description: DescriptionPublisher;
  closeFlow: CloseFlow;
  // What each file pane last reported of itself (path, listing, selection), for the assistant.
  readonly filerContexts = new Map<number, FilerLlmContext>();
  // The shell keeps the grid too (its close request and start view read it).
  onGridChange: ((grid: GridConfig) => void) | null = null;

  constructor(settings: TerminalSettings) {
    this.cell = new StateCell(initialState(loadPanels()));
    this.terminals = new PaneTerminals(this.cell, settings);
    this.session = new SessionWriter(
      () => buildSession(this.state, this.terminals),
      () => this.terminals.settled(),
    );
    this.description = new DescriptionPublisher(this.cell);
    this.terminals.onContentChanged = () => this.session.schedule(SESSION_CONTENT_SAVE_DELAY_MS);
    this.terminals.onStatusChanged = () => this.session.schedule(SESSION_SAVE_DELAY_MS);
    this.terminals.onActivateRequest = (id) => this.setActive(id);
    this.closeFlow = {
      closePanesWithLogCheck: (ids, quit) => this.closeWithoutCheck(ids, quit),
      handleSaveLog: () => {},
    };
  }

  get state(): WorkspaceState {
    return this.cell.get();
  }

  private update(next: Partial<WorkspaceState>, userChange = true): void {
    if (userChange) this.session.resume();
    this.cell.set(next);
    this.session.schedule(SESSION_SAVE_DELAY_MS);
  }

  setSettings(s: AppSettings): void {
    this.settings = s;
    this.terminals.applySettings(terminalSettingsOf(s, this.installedFonts));
    if (!this.fontsAsked) {
      this.fontsAsked = true;
      (earlySystemFonts() ?? invoke('get_system_fonts'))
        .then((fonts) => {
          this.installedFonts = fonts;
          if (this.settings) this.terminals.applySettings(terminalSettingsOf(this.settings, fonts));
        })
        .catch((e) => logError('[Workspace] failed to list the installed fonts:', e));
    }
  }

  // A command the user started failed: the workspace says so until the user dismisses it.
  reportFailure(action: FailedAction, e: unknown): void {
    this.cell.set({ failure: { action, reason: errorText(e) } });
  }

  dismissFailure(): void {
    this.cell.set({ failure: null });
  }

  setCloseFlow(flow: CloseFlow): void {
    this.closeFlow = flow;
  }

  // --- the grid ----------------------------------------------------------------------------------

  // Stores a grid that a pane command answered (and tells the shell); an empty grid opens the session panel.
  setGridConfig(grid: GridConfig, fromShell = false): void {
    if (this.state.gridConfig === grid) return;
    this.session.start();
    this.description.start();
    const next: Partial<WorkspaceState> = { gridConfig: grid };
    if (grid.pane_ids.length === 0 && !this.state.panels.session.open) {
      next.panels = togglePanel(this.state.panels, 'session', true);
    }
    // The grid the shell starts with is what the session already holds (or an empty start): writing
    // it would replace a session that failed to restore with nothing.
    if (fromShell) this.cell.set(next);
    else this.update(next, false);
    if (next.panels) storePanels(next.panels);
    if (!fromShell) this.onGridChange?.(grid);
  }

  // The session restored before the view was drawn (restoreEarly); the view's binding leaves it.
  private restoredEarly: SavedSession | null = null;

  // A restored session as soon as the start-up sequence has read it: the settings and the pane
  // states first, so that the view's first layout creates the terminals as they will stay, and the
  // programs of the panes that were connected at once, while the view is being drawn.
  restoreEarly(session: SavedSession, grid: GridConfig, settings: AppSettings): void {
    this.restoredEarly = session;
    this.setSettings(settings);
    this.applyRestoredSession(session.panes, session.layout, grid);
    this.terminals.startRestored(session);
  }

  isRestoredEarly(session: SavedSession): boolean {
    return this.restoredEarly === session;
  }

  // The workspace part of a session restore: the pane states (created on their view's first layout),
  // the layout, every pane Disconnected, the session panel closed, then the grid of restore_panes.
  applyRestoredSession(panes: SessionPane[], layout: RestoredLayout, grid: GridConfig): void {
    let infos = this.state.panes;
    let statuses = this.state.statuses;
    for (const p of panes) {
      const info: PaneInfo = { type: 'Terminal', host: p.host, shellType: p.shellType, name: p.name, baseName: p.baseName };
      if (p.color) info.color = p.color;
      infos = withEntry(infos, p.id, info);
      // A pane started early may have reported its status already.
      statuses = withEntry(statuses, p.id, this.state.statuses.get(p.id) ?? ('Disconnected' as PaneStatus));
      this.terminals.restored.set(p.id, p);
    }
    const next: Partial<WorkspaceState> = {
      panes: infos,
      statuses,
      layoutMode: isLayout(layout.layoutMode) ? layout.layoutMode : this.state.layoutMode,
      maxGridCols: layout.maxGridCols ?? DEFAULT_MAX_GRID,
      maxGridRows: layout.maxGridRows ?? DEFAULT_MAX_GRID,
      colSizes: layout.colSizes ?? defaultTrackSizes(),
      rowSizes: layout.rowSizes ?? defaultTrackSizes(),
      activePaneId: layout.activePaneId ?? this.state.activePaneId,
    };
    if (panes.length > 0) next.panels = togglePanel(this.state.panels, 'session', false);
    this.cell.set(next);
    if (next.panels) storePanels(next.panels);
    this.setGridConfig(grid, true);
  }

  // Takes over the panes that were live when the page started: their kinds, names, colours and the
  // layout from the description the last page kept, their statuses from the backend (or from a
  // pane-status event this page has seen since, which is newer). No program is started or restarted,
  // and session.json is left as it is.
  adoptLiveWorkspace(live: LiveWorkspace, grid: GridConfig): void {
    const described = readDescription(live.workspace);
    let infos = this.state.panes;
    let statuses = this.state.statuses;
    let search = this.state.search;
    for (const id of grid.pane_ids) {
      const info: PaneInfo = described.panes.get(id) ?? { type: 'Terminal', host: '', shellType: '', name: `${id}`, baseName: '' };
      infos = withEntry(infos, id, info);
      const status = this.state.statuses.get(id) ?? live.statuses.get(id);
      if (status) statuses = withEntry(statuses, id, status);
      search = withEntry(search, id, CLOSED_SEARCH);
      if (!isFilerType(info.type)) this.terminals.adopted.set(id, live.screens?.get(id));
    }
    this.terminals.dropQueuedExcept(grid.pane_ids);
    const { activePaneId, ...layout } = described.layout;
    const next: Partial<WorkspaceState> = {
      panes: infos,
      statuses,
      search,
      ...layout,
      activePaneId: activePaneId !== null && grid.pane_ids.includes(activePaneId) ? activePaneId : (grid.pane_ids[0] ?? 0),
    };
    // The panels stay as this page's storage has them: the same the last page showed.
    this.cell.set(next);
    this.setGridConfig(grid, true);
  }

  // --- opening panes -----------------------------------------------------------------------------

  private takeRequest(key: string): boolean {
    const now = Date.now();
    const prev = this.requests.get(key);
    if (prev && (prev.busy || now - prev.at < DUPLICATE_REQUEST_WINDOW_MS)) {
      console.log(`[App] Ignored duplicate pane request for ${key}`);
      return false;
    }
    this.requests.set(key, { busy: true, at: now });
    return true;
  }

  // Whether a pane was added.
  private async openWith(open: () => Promise<GridConfig>, info: PaneInfo, errorPrefix: string, key?: string): Promise<boolean> {
    if (key !== undefined && !this.takeRequest(key)) return false;
    try {
      const grid = await open();
      const before = new Set(this.state.gridConfig?.pane_ids ?? []);
      const id = grid.pane_ids.find((p) => !before.has(p));
      const next: Partial<WorkspaceState> = { activePaneId: id ?? grid.pane_ids[0] ?? 0 };
      if (id !== undefined) {
        next.panes = withEntry(this.state.panes, id, info);
        next.search = withEntry(this.state.search, id, CLOSED_SEARCH);
      }
      this.update(next);
      this.setGridConfig(grid);
      return id !== undefined;
    } catch (e) {
      logError(errorPrefix, e);
      this.reportFailure('openPane', e);
      return false;
    } finally {
      if (key !== undefined) this.requests.set(key, { busy: false, at: Date.now() });
    }
  }

  openSsh(host: string): Promise<boolean> {
    const info: PaneInfo = { type: 'Terminal', host, shellType: 'ssh', name: '', baseName: host, color: NEW_PANE_COLOR };
    return this.openWith(() => invoke('open_pane'), info, '[App] open_pane error:', `ssh:${host}`);
  }

  openLocal(shellType: string): Promise<boolean> {
    const info: PaneInfo = { type: 'Terminal', host: '', shellType, name: '', baseName: localShellStem(shellType), color: NEW_PANE_COLOR };
    return this.openWith(() => invoke('open_pane'), info, '[App] open_pane error:');
  }

  // A file pane: "sftp" for a host, "local" for a local shell's file system.
  openFiler(target: string, kind: 'sftp' | 'local'): Promise<boolean> {
    const info: PaneInfo = {
      type: kind === 'sftp' ? 'SftpFiler' : 'LocalFiler',
      host: target,
      shellType: kind === 'sftp' ? 'ssh' : target,
      name: `${target}:${kind}`,
      baseName: '',
      color: NEW_PANE_COLOR,
    };
    return this.openWith(() => invoke('open_pane'), info, '[App] open_pane (filer) error:', `filer:${kind}:${target}`);
  }

  duplicate(id: number): Promise<boolean> {
    const p = this.state.panes.get(id);
    const stem = p?.baseName || p?.host || '';
    const info: PaneInfo = {
      type: 'Terminal',
      host: p?.host ?? '',
      shellType: p?.shellType || 'ssh',
      name: '',
      baseName: stem,
      preferredNumber: preferredNumberForDuplicate(p?.name, stem),
    };
    if (p?.color) info.color = p.color;
    return this.openWith(() => invoke('open_pane_after', { afterId: id }), info, '[App] open_pane_after error:');
  }

  // A pane opened from the session panel. A floating panel has done its job and closes, so the new
  // pane is seen whole (not through the panel) and takes the keys; a pinned one stays beside the panes.
  async openFromSessionPanel(open: () => Promise<boolean>): Promise<void> {
    if (!(await open())) return;
    const session = this.state.panels.session;
    if (session.open && !session.pinned) this.togglePanel('session', false);
    requestAnimationFrame(() => this.terminals.focusActive());
  }

  // "Browse File..." of a terminal pane and "Open Terminal..." of a file pane.
  openCounterpart(id: number): Promise<boolean> | undefined {
    const p = this.state.panes.get(id);
    if (!p) return undefined;
    const local = (LOCAL_SHELLS as readonly string[]).includes(p.shellType);
    if (isFilerType(p.type)) {
      if (p.shellType === 'ssh' && p.host) return this.openSsh(p.host);
      return local ? this.openLocal(p.shellType) : undefined;
    }
    if (p.shellType === 'ssh' && p.host) return this.openFiler(p.host, 'sftp');
    return local ? this.openFiler(p.shellType, 'local') : undefined;
  }

  // --- pane properties ---------------------------------------------------------------------------

  setActive(id: number): void {
    if (this.state.activePaneId === id && !this.state.newOutput.has(id)) return;
    this.session.resume();
    this.terminals.activate(id);
    this.session.schedule(SESSION_SAVE_DELAY_MS);
    this.terminals.fitVisibleNextFrame(true);
  }

  rename(id: number, text: string): void {
    const name = text.trim();
    const p = this.state.panes.get(id);
    if (!p || name === '') return;
    this.update({ panes: withEntry(this.state.panes, id, { ...p, name, baseName: name }) });
  }

  setColor(id: number, color: string): void {
    const p = this.state.panes.get(id);
    if (p) this.update({ panes: withEntry(this.state.panes, id, { ...p, color }) });
  }

  toggleBroadcast(id: number): void {
    this.update({ broadcast: toggled(this.state.broadcast, id, !this.state.broadcast.has(id)) }, true);
  }

  reconnect(id: number): Promise<void> {
    this.session.resume();
    return this.terminals.reconnect(id);
  }

  toggleSearch(id: number): void {
    if (this.terminals.search.of(id).open) this.terminals.search.close(id);
    else {
      this.terminals.search.open(id, '');
      this.terminals.views.get(id)?.focus();
    }
  }

  saveLog(id: number): void {
    void this.closeFlow.handleSaveLog(id);
  }

  // --- closing -----------------------------------------------------------------------------------

  // The close button and Ctrl+W: a file pane closes at once, a terminal pane through the close flow.
  closePane(id: number): void {
    this.session.resume();
    if (isFilerType(this.state.panes.get(id)?.type)) void this.closeFilePane(id);
    else void this.closeFlow.closePanesWithLogCheck([id], false);
  }

  closeMany(kind: CloseKind, id: number): void {
    const s = this.state;
    const ids = s.gridConfig?.pane_ids ?? [];
    const geometry = computeGridGeometry(ids.length, s.layoutMode, this.areaSize, s.maxGridCols, s.maxGridRows);
    const list = closeTargets(kind, ids, ids.indexOf(id), s.layoutMode, geometry);
    if (list.length === 0) return;
    this.session.resume();
    void this.closeFlow.closePanesWithLogCheck(list, false);
  }

  async closeFilePane(id: number): Promise<void> {
    await this.closePanesPlainly([id]);
  }

  // Closes panes one by one with close_pane, forgets what was held for each closed one, then takes the
  // grid of the last successful call. A failed close leaves that pane open and goes on.
  async closePanesPlainly(ids: readonly number[]): Promise<void> {
    const before = this.state.gridConfig?.pane_ids ?? [];
    let last: GridConfig | null = null;
    const closed: number[] = [];
    for (const id of ids) {
      try {
        last = await invoke('close_pane', { paneId: id });
        closed.push(id);
      } catch (e) {
        console.error(`[App] Failed to close pane ${id}`, errorText(e));
        this.reportFailure('closePane', e);
      }
    }
    if (!last) return;
    this.terminals.forget(closed);
    for (const id of closed) this.filerContexts.delete(id);
    const s = this.state;
    const gone = new Set(closed);
    const next: Partial<WorkspaceState> = {
      panes: withoutKeys(s.panes, closed),
      statuses: withoutKeys(s.statuses, closed),
      search: withoutKeys(s.search, closed),
      inputErrors: withoutKeys(s.inputErrors, closed),
      pasteCuts: new Set([...s.pasteCuts].filter((x) => !gone.has(x))),
      logLosses: withoutKeys(s.logLosses, closed),
      broadcast: new Set([...s.broadcast].filter((x) => !gone.has(x))),
      newOutput: new Set([...s.newOutput].filter((x) => !gone.has(x))),
    };
    if (gone.has(s.activePaneId) || !last.pane_ids.includes(s.activePaneId)) {
      const at = Math.max(0, before.indexOf(s.activePaneId));
      next.activePaneId = last.pane_ids[Math.min(at, last.pane_ids.length - 1)] ?? 0;
    }
    this.update(next, false);
    this.setGridConfig(last);
    this.terminals.fitVisibleNextFrame(true);
  }

  // The close flow until the real one is plugged in (instance.ts does): no question asked.
  private async closeWithoutCheck(ids: number[], quit: boolean): Promise<void> {
    await this.closePanesPlainly(ids);
    if (quit) await invoke('quit_app').catch(() => {});
  }

  // The window's close request: the session is written with every pane as it is now, then the close
  // flow closes the panes (offering to save their logs) and ends the application.
  async requestAppClose(): Promise<void> {
    const ids = this.state.gridConfig?.pane_ids ?? [];
    if (ids.length === 0) {
      await invoke('quit_app').catch(() => {});
      return;
    }
    await this.session.saveNow();
    this.session.pause();
    await this.closeFlow.closePanesWithLogCheck(ids.slice(), true);
  }

  // What the shell's shortcuts and close request call; each acts on the active pane, when there is one.
  shellController(): ShellWorkspaceController {
    const active = (fn: (id: number) => void) => () => {
      const s = this.state;
      if (s.gridConfig?.pane_ids.includes(s.activePaneId)) fn(s.activePaneId);
    };
    return {
      paneCount: () => this.state.gridConfig?.pane_ids.length ?? 0,
      activePaneStatus: () => this.state.statuses.get(this.state.activePaneId) ?? null,
      openLlmInput: active((id) => this.cell.set({ llmInputFor: id })),
      toggleSearch: active((id) => this.toggleSearch(id)),
      duplicateActivePane: active((id) => void this.duplicate(id)),
      saveActivePaneLog: active((id) => this.saveLog(id)),
      closeActivePane: active((id) => this.closePane(id)),
      reconnectActivePane: active((id) => void this.reconnect(id)),
      closeAllForQuit: () => void this.requestAppClose(),
    };
  }

  // --- layout and panels -------------------------------------------------------------------------

  setLayout(mode: LayoutMode, max?: number): void {
    const next: Partial<WorkspaceState> = { layoutMode: mode };
    if (max !== undefined && mode === 'grid') next.maxGridCols = max;
    if (max !== undefined && mode === 'grid-column') next.maxGridRows = max;
    this.update(next);
    this.terminals.fitVisibleNextFrame(true);
    if (mode === 'grid') {
      const panes = (this.state.gridConfig?.pane_ids ?? []).map((paneId) => ({ paneId, host: this.state.panes.get(paneId)?.host ?? '' }));
      const refresh = () => invoke('refresh_demo_terminals', { panes }).catch(() => {});
      void refresh();
      setTimeout(refresh, DEMO_REFRESH_AGAIN_MS);
    }
  }

  setTrackSizes(which: 'colSizes' | 'rowSizes', sizes: number[]): void {
    this.update({ [which]: sizes });
  }

  // The end of a splitter drag refits every pane.
  resizeEnd(): void {
    this.terminals.fitAndReport(this.state.gridConfig?.pane_ids ?? []);
  }

  areaResized(size: { width: number; height: number }): void {
    this.areaSize = size;
    this.terminals.containerResized();
  }

  togglePanel(which: ToolbarPanel, open?: boolean): void {
    const panels = togglePanel(this.state.panels, which, open);
    this.cell.set({ panels });
    storePanels(panels);
  }

  setDockPanel(which: 'session' | 'assistant' | 'filePreview', change: { pinned?: boolean; side?: 'left' | 'right' }): void {
    const panels = { ...this.state.panels, [which]: { ...this.state.panels[which], ...change } };
    this.cell.set({ panels });
    storePanels(panels);
  }
}
