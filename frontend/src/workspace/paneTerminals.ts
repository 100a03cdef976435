// The terminal views of the panes and everything that flows through them, put together from their
// parts: each view's creation and disposal (paneViews.ts), the views of restored and taken-over panes
// (restoredViews.ts), output on its way to a view (paneOutput.ts), typed and pasted input
// (paneInput.ts), fitting and size reports (paneFitting.ts), the logs (paneLogs.ts), copy and paste,
// search, and the panes' statuses. Views live outside React; the workspace state only learns of
// changes that show.
import { ackOutput, invoke, listen } from '../bridge';
import { Emitter, type SavedSession, type StateCell } from '../common';
import { CopyQueue } from './clipboard';
import { logError } from './logError';
import { PaneFitting } from './paneFitting';
import { PaneInput } from './paneInput';
import { PaneLogs } from './paneLogs';
import { PaneOutput } from './paneOutput';
import { PaneSearch } from './paneSearch';
import type { PaneText } from './paneText';
import { PaneViews } from './paneViews';
import { RestoredViews } from './restoredViews';
import type { SessionPane } from './session';
import { toggled, withEntry, type WorkspaceState } from './store';
import type { TerminalSettings } from './terminalSettings';
import { TerminalView } from './terminalView';
import { isFilerType, type PaneStatus } from './types';

const DEMO_REFRESH_AFTER_CONNECT_MS = 1800;

export interface TerminalHooks {
  // Hears every input string of a pane's view before it is routed (password capture, autocomplete).
  readonly input: Emitter<[paneId: number, data: string]>;
  // Hears every output chunk before it is written, and after it was parsed (autocomplete).
  readonly output: Emitter<[paneId: number, data: Uint8Array]>;
  readonly afterOutput: Emitter<[paneId: number]>;
}

export class PaneTerminals {
  readonly views = new Map<number, TerminalView>();
  // Panes of a restored session whose view has not been created yet.
  readonly restored: Map<number, SessionPane>;
  // Live panes this page took over whose view has not been created yet, with their saved screen.
  readonly adopted: Map<number, string | undefined>;
  // True after the pane's log was saved, false again after the next visible output (close flow).
  readonly logSaved: Map<number, boolean>;
  readonly logSizes: Map<number, number>;
  readonly hooks: TerminalHooks = { input: new Emitter(), output: new Emitter(), afterOutput: new Emitter() };
  // Typed and pasted input, in one queue per pane.
  readonly input: PaneInput;
  readonly search: PaneSearch;
  private readonly copyQueue: CopyQueue;
  private readonly logs: PaneLogs;
  private readonly output: PaneOutput;
  private readonly fitting: PaneFitting;
  private readonly held: RestoredViews;
  private readonly created: PaneViews;
  private listening = false;
  settings: TerminalSettings;
  // Called when the saved screen of a pane may have changed (the session is written later).
  onContentChanged: () => void = () => {};
  onStatusChanged: () => void = () => {};
  onActivateRequest: (paneId: number) => void = (id) => this.activate(id);
  // The page reached another run of the program after losing this one: that run has none of these
  // panes, so the page starts again from it (its live panes or its saved session).
  onNewRun: () => void = () => window.location.reload();

  constructor(
    private readonly cell: StateCell<WorkspaceState>,
    settings: TerminalSettings,
  ) {
    this.settings = settings;
    const views = this.views;
    this.search = new PaneSearch(cell, views);
    this.input = new PaneInput(cell, views, {
      heard: (paneId, data) => this.hooks.input.emit(paneId, data),
      isTerminal: (id) => this.isTerminal(id),
      onClipboardReadFailure: () => this.showClipboardError('read'),
    });
    this.copyQueue = new CopyQueue({
      write: (text) => invoke('plugin:clipboard-manager|write_text', { text }),
      log: (line) => console.log(line),
      onFailure: () => this.showClipboardError('copy'),
    });
    this.logs = new PaneLogs(cell);
    this.logSaved = this.logs.logSaved;
    this.logSizes = this.logs.logSizes;
    this.output = new PaneOutput({
      cell,
      views,
      heard: (id, data) => this.hooks.output.emit(id, data),
      shown: (id) => {
        this.logs.outputShown(id);
        this.onContentChanged();
      },
    });
    this.fitting = new PaneFitting({
      cell,
      views,
      look: () => this.settings.look,
      fitted: (id, view) => this.output.fitted(id, view),
    });
    this.held = new RestoredViews({
      cell,
      views,
      look: () => this.settings.look,
      reconnect: (id, nameAsHost) => this.reconnect(id, nameAsHost),
      refreshLogSize: (id) => this.refreshLogSize(id),
      fitAndReport: (ids) => this.fitAndReport(ids),
      holdOutputUntilFitted: (id) => this.output.holdUntilFitted(id),
    });
    this.restored = this.held.restored;
    this.adopted = this.held.adopted;
    this.created = new PaneViews({
      cell,
      views,
      output: this.output,
      held: this.held,
      isTerminal: (id) => this.isTerminal(id),
      newView: (id, element) => this.newView(id, element),
      refreshLogSize: (id) => this.refreshLogSize(id),
    });
  }

  private get s(): WorkspaceState {
    return this.cell.get();
  }

  // The pane events, registered once for the life of the page.
  listen(): void {
    if (this.listening) return;
    this.listening = true;
    listen('pty-output', (p) => this.output.receive(p));
    listen('pane-status', (p) => this.handleStatus(p.pane_id, p.status));
    listen('pane-log-incomplete', (p) => this.logs.noteLoss(p.pane_id, p.logged_bytes, p.reason));
    listen('bridge-connection', (c) => this.handleConnection(c.connected, c.newRun === true));
  }

  dismissLogLoss(paneId: number): void {
    this.logs.dismissLoss(paneId);
  }

  // While the program is gone the panes are dead; back on the same run they are what they were.
  private handleConnection(connected: boolean, newRun: boolean): void {
    console.log(`[App] Backend connection ${connected ? (newRun ? 'reached a new run' : 'restored') : 'lost'}`);
    if (connected && newRun) this.onNewRun();
    else this.cell.set({ backendLost: !connected });
  }

  containerRef(paneId: number, el: HTMLElement | null): void {
    this.created.containerRef(paneId, el);
  }

  // Resolves once every view has parsed the output it was given so far.
  async settled(): Promise<void> {
    await Promise.all([...this.views.values()].map((v) => v.settled()));
  }

  // The screen of a terminal pane whose view exists.
  paneText(paneId: number): PaneText | null {
    return this.views.get(paneId) ?? null;
  }

  isTerminal(paneId: number): boolean {
    return !isFilerType(this.s.panes.get(paneId)?.type);
  }

  // Creates the view of every terminal pane of the grid whose cell is mounted and has none yet.
  createMissingViews(): void {
    this.created.createMissing();
  }

  private newView(id: number, element: HTMLElement): TerminalView {
    const view = new TerminalView(element, this.settings.look, {
      onInput: (data) => this.input.typed(id, data),
      onActivate: () => this.onActivateRequest(id),
      onPasteRequest: () => void this.input.paste(id),
      onSelectionSettled: (text) => void this.copyQueue.copy(text),
      onShortcutCopy: (text) => this.copyQueue.copy(text),
      onSearchResults: (r) => this.search.setResult(id, r),
      onLink: (url) => {
        invoke('open_url_external', { url }).catch((e) => logError('[WebLinksAddon] Failed to open URL:', e));
      },
      clipboardMode: () => this.settings.clipboardMode,
      onHostResized: () => requestAnimationFrame(() => this.fitAndReport([id])),
    });
    view.onOutputDone = (bytes) => ackOutput(id, bytes);
    view.afterWrite = () => this.hooks.afterOutput.emit(id);
    return view;
  }

  refreshLogSize(id: number): Promise<number> {
    return this.logs.refreshLogSize(id);
  }

  startRestored(session: SavedSession): void {
    this.held.startRestored(session);
  }

  // Starts the pane's program again, appending to its log. Panes without a view are left alone.
  reconnect(id: number, nameAsHost = true): Promise<void> {
    return this.created.reconnect(id, nameAsHost);
  }

  private handleStatus(id: number, status: PaneStatus): void {
    console.log(`[App] Pane status event: pane ${id} -> ${status}`);
    this.setStatus(id, status);
    const host = this.s.panes.get(id)?.host;
    if (status === 'Connected' && host) {
      setTimeout(() => {
        if (this.s.statuses.get(id) !== 'Connected') return;
        invoke('refresh_demo_terminals', { panes: [{ paneId: id, host }] }).catch(() => {});
      }, DEMO_REFRESH_AFTER_CONNECT_MS);
    }
  }

  setStatus(id: number, status: PaneStatus): void {
    if (this.s.statuses.get(id) === status) return;
    this.cell.set({ statuses: withEntry(this.s.statuses, id, status) });
    this.onStatusChanged();
  }

  private showClipboardError(kind: 'copy' | 'read'): void {
    this.cell.set({ clipboardError: kind });
  }

  activate(id: number): void {
    const s = this.s;
    if (s.activePaneId !== id || s.newOutput.has(id)) {
      this.cell.set({ activePaneId: id, newOutput: toggled(s.newOutput, id, false) });
    }
    this.views.get(id)?.focus();
  }

  focusActive(): void {
    this.views.get(this.s.activePaneId)?.focus();
  }

  // Fits each pane's view to its cell and reports a changed size to its pseudo-terminal.
  fitAndReport(ids: readonly number[]): void {
    this.fitting.fitAndReport(ids);
  }

  fitVisibleNextFrame(focusActive: boolean): void {
    this.fitting.fitVisibleNextFrame(focusActive);
  }

  containerResized(): void {
    this.fitting.containerResized();
  }

  // Every view takes the new look, compared with its own: a view created, hidden or reconnected
  // meanwhile is not skipped because the settings already had it.
  applySettings(next: TerminalSettings): void {
    this.settings = next;
    let changed = false;
    for (const v of this.views.values()) changed = v.applyLook(next.look) || changed;
    if (changed) this.fitAndReport(this.s.gridConfig?.pane_ids ?? []);
  }

  // Output queued for panes that are not in the grid (closed before this page took over) is let go.
  dropQueuedExcept(ids: readonly number[]): void {
    this.output.dropExcept(ids);
  }

  // Drops everything held for closed panes.
  forget(ids: Iterable<number>): void {
    for (const id of ids) {
      this.created.dispose(id);
      this.output.forget(id);
      this.held.forget(id);
      this.logs.forget(id);
    }
  }
}
