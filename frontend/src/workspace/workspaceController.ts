// The workspace's actions, as the page's components and the other areas call them: opening
// (paneOpening.ts), closing (paneClosing.ts) and restoring panes (workspaceRestore.ts), the layout
// (layoutChanges.ts), a pane's properties, the panels of the toolbar and the shell's binding. Each
// part works on the state through a WorkspaceCore; the grid and the session's writes pass here.
import { errorText, invoke } from '../bridge';
import { StateCell, type LiveWorkspace, type SavedSession } from '../common';
import type { AppSettings } from '../settings';
import { earlySystemFonts, type WorkspaceController as ShellWorkspaceController } from '../shell';
import type { FilerLlmContext } from './filerContext';
import type { CloseKind } from './gridGeometry';
import { LayoutChanges } from './layoutChanges';
import { DescriptionPublisher } from './liveWorkspace';
import { logError } from './logError';
import { PaneClosing, type CloseFlow } from './paneClosing';
import { PaneOpening } from './paneOpening';
import { loadPanels, storePanels, togglePanel, type ToolbarPanel } from './panels';
import { PaneTerminals } from './paneTerminals';
import { buildSession, SessionWriter, type SessionPane } from './session';
import { initialState, toggled, withEntry, type FailedAction, type WorkspaceState } from './store';
import { terminalSettingsOf, type TerminalSettings } from './terminalSettings';
import type { GridConfig, LayoutMode } from './types';
import type { WorkspaceCore } from './workspaceCore';
import { WorkspaceRestore, type RestoredLayout } from './workspaceRestore';

const SESSION_SAVE_DELAY_MS = 400;
// Output alone changes only the saved screens: written at most every ten seconds while it flows.
const SESSION_CONTENT_SAVE_DELAY_MS = 10_000;

export class WorkspaceController {
  readonly cell: StateCell<WorkspaceState>;
  readonly terminals: PaneTerminals;
  settings: AppSettings | null = null;
  private installedFonts: readonly string[] | null = null;
  private fontsAsked = false;
  readonly session: SessionWriter;
  private readonly description: DescriptionPublisher;
  // What each file pane last reported of itself (path, listing, selection), for the assistant.
  readonly filerContexts = new Map<number, FilerLlmContext>();
  // The shell keeps the grid too (its close request and start view read it).
  onGridChange: ((grid: GridConfig) => void) | null = null;
  private readonly restore: WorkspaceRestore;
  private readonly opening: PaneOpening;
  private readonly closing: PaneClosing;
  private readonly layout: LayoutChanges;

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
    const core: WorkspaceCore = {
      cell: this.cell,
      terminals: this.terminals,
      session: this.session,
      update: (next, userChange) => this.update(next, userChange),
      setGridConfig: (grid, fromShell) => this.setGridConfig(grid, fromShell),
      reportFailure: (action, e) => this.reportFailure(action, e),
    };
    this.restore = new WorkspaceRestore(core, (s) => this.setSettings(s));
    this.opening = new PaneOpening(core);
    this.layout = new LayoutChanges(core);
    this.closing = new PaneClosing(core, { filerContexts: this.filerContexts, geometry: (count) => this.layout.geometry(count) });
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
    this.closing.flow = flow;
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

  // --- restoring ---------------------------------------------------------------------------------

  restoreEarly(session: SavedSession, grid: GridConfig, settings: AppSettings): void {
    this.restore.restoreEarly(session, grid, settings);
  }

  isRestoredEarly(session: SavedSession): boolean {
    return this.restore.isRestoredEarly(session);
  }

  applyRestoredSession(panes: SessionPane[], layout: RestoredLayout, grid: GridConfig): void {
    this.restore.applyRestoredSession(panes, layout, grid);
  }

  adoptLiveWorkspace(live: LiveWorkspace, grid: GridConfig): void {
    this.restore.adoptLiveWorkspace(live, grid);
  }

  // --- opening panes -----------------------------------------------------------------------------

  openSsh(host: string): Promise<boolean> {
    return this.opening.openSsh(host);
  }

  openLocal(shellType: string): Promise<boolean> {
    return this.opening.openLocal(shellType);
  }

  openFiler(target: string, kind: 'sftp' | 'local'): Promise<boolean> {
    return this.opening.openFiler(target, kind);
  }

  duplicate(id: number): Promise<boolean> {
    return this.opening.duplicate(id);
  }

  openCounterpart(id: number): Promise<boolean> | undefined {
    return this.opening.openCounterpart(id);
  }

  // A pane opened from the session panel. A floating panel has done its job and closes, so the new
  // pane is seen whole (not through the panel) and takes the keys; a pinned one stays beside the panes.
  async openFromSessionPanel(open: () => Promise<boolean>): Promise<void> {
    if (!(await open())) return;
    const session = this.state.panels.session;
    if (session.open && !session.pinned) this.togglePanel('session', false);
    requestAnimationFrame(() => this.terminals.focusActive());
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
    void this.closing.flow.handleSaveLog(id);
  }

  // --- closing -----------------------------------------------------------------------------------

  closePane(id: number): void {
    this.closing.closePane(id);
  }

  closeMany(kind: CloseKind, id: number): void {
    this.closing.closeMany(kind, id);
  }

  closeFilePane(id: number): Promise<void> {
    return this.closing.closeFilePane(id);
  }

  closePanesPlainly(ids: readonly number[]): Promise<void> {
    return this.closing.closePanesPlainly(ids);
  }

  requestAppClose(): Promise<void> {
    return this.closing.requestAppClose();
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
    this.layout.setLayout(mode, max);
  }

  setTrackSizes(which: 'colSizes' | 'rowSizes', sizes: number[]): void {
    this.layout.setTrackSizes(which, sizes);
  }

  resizeEnd(): void {
    this.layout.resizeEnd();
  }

  areaResized(size: { width: number; height: number }): void {
    this.layout.areaResized(size);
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
