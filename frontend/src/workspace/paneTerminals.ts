// The terminal views of the panes and everything that flows through them: output events (queued
// until a view exists), typed and pasted input (paneInput.ts), copy and paste, fitting and size
// reports, search. Views live outside React; the workspace state only learns of changes that show.
import { ackOutput, errorText, invoke, listen, type PtyOutput } from '../bridge';
import { CopyQueue } from './clipboard';
import { nameNewPane } from './paneNaming';
import type { SessionPane } from './session';
import { PaneSearch } from './paneSearch';
import type { PaneText } from './paneText';
import { Emitter, type SavedSession, type StateCell } from '../common';
import { toggled, withEntry, type WorkspaceState } from './store';
import type { TerminalLook } from './terminalLook';
import { TerminalView } from './terminalView';
import { isFilerType, type PaneStatus, type PtyStartArgs } from './types';
import { computeGridGeometry } from './gridGeometry';
import { PaneInput } from './paneInput';
import { estimatePaneSize, measureCell, type PaneSize } from './sizeEstimate';

const DEMO_REFRESH_AFTER_CONNECT_MS = 1800;
const RESIZE_DEBOUNCE_MS = 100;
const HIDE_CURSOR = '\x1b[?25l';

export interface TerminalHooks {
  // Hears every input string of a pane's view before it is routed (password capture, autocomplete).
  readonly input: Emitter<[paneId: number, data: string]>;
  // Hears every output chunk before it is written, and after it was parsed (autocomplete).
  readonly output: Emitter<[paneId: number, data: Uint8Array]>;
  readonly afterOutput: Emitter<[paneId: number]>;
}

export interface TerminalSettings {
  look: TerminalLook;
  clipboardMode: string;
}

function logError(prefix: string, e: unknown): void {
  console.error(prefix, errorText(e));
}

export class PaneTerminals {
  readonly views = new Map<number, TerminalView>();
  private readonly containers = new Map<number, HTMLElement>();
  private readonly queues = new Map<number, PtyOutput[]>();
  // Panes of a restored session whose view has not been created yet.
  readonly restored = new Map<number, SessionPane>();
  // Restored panes whose program was started before their view existed, with the size it was given.
  private readonly startedEarly = new Map<number, PaneSize>();
  // Views whose pane's output waits in the queue until the view has been fitted to its cell.
  private readonly unfitted = new Set<number>();
  // Live panes this page took over whose view has not been created yet, with their saved screen (if
  // any): their program runs on, and the output the backend replayed waits in the queue.
  readonly adopted = new Map<number, string | undefined>();
  // True after the pane's log was saved, false again after the next visible output (close flow).
  readonly logSaved = new Map<number, boolean>();
  readonly logSizes = new Map<number, number>();
  readonly hooks: TerminalHooks = { input: new Emitter(), output: new Emitter(), afterOutput: new Emitter() };
  // Typed and pasted input, in one queue per pane.
  readonly input: PaneInput;
  private readonly copyQueue: CopyQueue;
  readonly search: PaneSearch;
  private resizeTimer: ReturnType<typeof setTimeout> | null = null;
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
    this.search = new PaneSearch(cell, this.views);
    this.input = new PaneInput(cell, this.views, {
      heard: (paneId, data) => this.hooks.input.emit(paneId, data),
      isTerminal: (id) => this.isTerminal(id),
      onClipboardReadFailure: () => this.showClipboardError('read'),
    });
    this.copyQueue = new CopyQueue({
      write: (text) => invoke('plugin:clipboard-manager|write_text', { text }),
      log: (line) => console.log(line),
      onFailure: () => this.showClipboardError('copy'),
    });
  }

  private get s(): WorkspaceState {
    return this.cell.get();
  }

  // The two pane events, registered once for the life of the page.
  listen(): void {
    if (this.listening) return;
    this.listening = true;
    listen('pty-output', (p) => this.handleOutput(p));
    listen('pane-status', (p) => this.handleStatus(p.pane_id, p.status));
    listen('pane-log-incomplete', (p) => this.handleLogLoss(p.pane_id, p.logged_bytes, p.reason));
    listen('bridge-connection', (c) => this.handleConnection(c.connected, c.newRun === true));
  }

  // The pane's log stopped short: the pane says so (once: the backend tells once per log).
  private handleLogLoss(paneId: number, loggedBytes: number, reason: string): void {
    console.warn(`[App] The log of pane ${paneId} is incomplete after ${loggedBytes} bytes: ${reason}`);
    this.cell.set({ logLosses: withEntry(this.s.logLosses, paneId, { loggedBytes, reason, dismissed: false }) });
  }

  dismissLogLoss(paneId: number): void {
    const note = this.s.logLosses.get(paneId);
    if (note && !note.dismissed) this.cell.set({ logLosses: withEntry(this.s.logLosses, paneId, { ...note, dismissed: true }) });
  }

  // While the program is gone the panes are dead; back on the same run they are what they were.
  private handleConnection(connected: boolean, newRun: boolean): void {
    console.log(`[App] Backend connection ${connected ? (newRun ? 'reached a new run' : 'restored') : 'lost'}`);
    if (connected && newRun) this.onNewRun();
    else this.cell.set({ backendLost: !connected });
  }

  containerRef(paneId: number, el: HTMLElement | null): void {
    if (el) this.containers.set(paneId, el);
    else this.containers.delete(paneId);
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
    const grid = this.s.gridConfig;
    if (!grid) return;
    grid.pane_ids.forEach((id, index) => {
      if (!this.isTerminal(id) || this.views.has(id)) return;
      const host = this.containers.get(id);
      if (!host) {
        console.warn(`[App] Container ${id} not ready`);
        return;
      }
      this.createView(id, host, index === 0);
    });
  }

  private createView(id: number, host: HTMLElement, first: boolean): void {
    const view = new TerminalView(host, this.settings.look, {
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
    this.views.set(id, view);
    const adopted = this.adopted.has(id);
    const savedScreen = this.adopted.get(id);
    this.adopted.delete(id);
    const restored = adopted ? undefined : this.restored.get(id);
    const early = restored ? this.startedEarly.get(id) : undefined;
    this.startedEarly.delete(id);
    // A restored pane whose program started before its view: what the program sent waits for the
    // saved screen and the view's real size (restoreStartedView).
    const queued = early ? [] : (this.queues.get(id) ?? []);
    if (!early) this.queues.delete(id);
    // A taken-over pane's queue starts with what the last page already showed: not new content.
    for (const p of queued) this.writeOutput(id, view, p, adopted);
    if (first) view.focus();
    if (adopted) {
      this.adoptView(id, view, queued.length === 0 ? savedScreen : undefined);
    } else if (restored) {
      this.restored.delete(id);
      if (early) this.restoreStartedView(id, view, restored, early);
      else this.restoreView(id, view, restored);
    } else {
      void this.startView(id, view);
    }
  }

  private ptyArgs(id: number, view: TerminalView, host: string): PtyStartArgs {
    const info = this.s.panes.get(id);
    const size = view.size;
    view.lastReported = size;
    return { paneId: id, cols: size.cols, rows: size.rows, host, shellType: info?.shellType || 'ssh' };
  }

  private async startView(id: number, view: TerminalView): Promise<void> {
    const info = this.s.panes.get(id);
    const others = new Map<number, string>();
    for (const [pid, p] of this.s.panes) if (pid !== id && !isFilerType(p.type) && p.name !== '') others.set(pid, p.name);
    const named = nameNewPane(id, info?.baseName, info?.host, others, info?.preferredNumber);
    let panes = this.s.panes;
    for (const [pid, name] of named.renames) {
      const p = panes.get(pid);
      if (p) panes = withEntry(panes, pid, { ...p, name });
    }
    const base = info ?? { type: 'Terminal' as const, host: '', shellType: 'ssh', name: '', baseName: '' };
    panes = withEntry(panes, id, { ...base, name: named.name, baseName: named.stem, preferredNumber: undefined });
    this.cell.set({ panes });
    const args = this.ptyArgs(id, view, info?.host ?? '');
    console.log(`[App] Terminal ${id} initialized: ${args.cols}x${args.rows} host: ${args.host} shellType: ${args.shellType} name: ${named.name}`);
    try {
      await invoke('init_pty', args);
    } catch (e) {
      logError(`[App] init_pty error for pane ${id}:`, e);
    }
    await this.refreshLogSize(id);
  }

  // The pane keeps its program; it only learns the size of its new view. A pane without output to
  // replay shows the screen it was restored with, as the last page did.
  private adoptView(id: number, view: TerminalView, savedScreen: string | undefined): void {
    if (savedScreen) view.writeText(this.s.statuses.get(id) === 'Connected' ? savedScreen : savedScreen + HIDE_CURSOR);
    requestAnimationFrame(() => this.fitAndReport([id]));
    void this.refreshLogSize(id);
    console.log(`[App] Terminal ${id} taken over: ${this.s.panes.get(id)?.name ?? ''}`);
  }

  private restoreView(id: number, view: TerminalView, saved: SessionPane): void {
    view.setCursorBlink(false);
    const proceed = () => {
      if (this.views.get(id) !== view) return;
      if (saved.wasConnected) {
        view.setCursorBlink(true);
        void this.reconnect(id, false).then(() => this.refreshLogSize(id));
      } else {
        view.writeText(HIDE_CURSOR);
      }
    };
    if (saved.serializedContent !== '') view.writeText(saved.serializedContent, proceed);
    else proceed();
    this.logRestored(id, saved);
  }

  // A restored pane whose program was started before the view existed, at `startedAt`. Its saved
  // screen comes first; the output the program sent meanwhile (and sends until then) waits until the
  // view has its cell's size and the program has been told it. Written at any other width, the line
  // the cursor is on would be cut when the view narrows to its cell: the terminal leaves that line
  // for the program to redraw, and a prompt such as a key's pass phrase is never redrawn.
  private restoreStartedView(id: number, view: TerminalView, saved: SessionPane, startedAt: PaneSize): void {
    view.lastReported = startedAt;
    this.unfitted.add(id);
    if (saved.serializedContent !== '') view.writeText(saved.serializedContent);
    this.fitAndReport([id]);
    this.logRestored(id, saved);
  }

  private logRestored(id: number, saved: SessionPane): void {
    const name = this.s.panes.get(id)?.name ?? saved.name;
    console.log(`[App] Terminal ${id} restored: ${name} autoConnect=${saved.wasConnected}`);
  }

  // The output held for a view until it was fitted, in arrival order.
  private writeHeld(id: number, view: TerminalView): void {
    const held = this.queues.get(id) ?? [];
    this.queues.delete(id);
    for (const p of held) this.writeOutput(id, view, p);
  }

  async refreshLogSize(id: number): Promise<number> {
    try {
      const size = await invoke('get_pane_log_size', { paneId: id });
      this.logSizes.set(id, size);
      return size;
    } catch (e) {
      logError('[App] Failed to initialize pane log size:', e);
      return 0;
    }
  }

  // The programs of a restored session's connected panes start as soon as the session is read, at the
  // size their view will roughly have; their output waits for the view (handleOutput queues it), and
  // the view's first fit reports the real size.
  startRestored(session: SavedSession): void {
    // The workspace holds the session's layout by now: the grid is the one the pane area will show.
    const s = this.s;
    const area = typeof window === 'undefined' ? { width: 0, height: 0 } : { width: window.innerWidth, height: window.innerHeight };
    const grid = s.layoutMode === 'tab' ? { rows: 1, cols: 1 } : computeGridGeometry(session.gridConfig.pane_ids.length, s.layoutMode, area, s.maxGridCols, s.maxGridRows);
    const size = estimatePaneSize(area, measureCell(this.settings.look), grid);
    for (const p of session.panes) {
      if (!p.wasConnected || this.views.has(p.id) || this.startedEarly.has(p.id)) continue;
      this.startedEarly.set(p.id, size);
      const args: PtyStartArgs = { paneId: p.id, cols: size.cols, rows: size.rows, host: p.host, shellType: p.shellType || 'ssh' };
      void invoke('reconnect_pane', args)
        .catch((e) => logError('[App] reconnect_pane error:', e))
        .then(() => this.refreshLogSize(p.id));
    }
  }

  // Starts the pane's program again, appending to its log. Panes without a view are left alone.
  async reconnect(id: number, nameAsHost = true): Promise<void> {
    const view = this.views.get(id);
    if (!view) return;
    const info = this.s.panes.get(id);
    const args = this.ptyArgs(id, view, info?.host || (nameAsHost ? info?.name : '') || '');
    try {
      await invoke('reconnect_pane', args);
    } catch (e) {
      logError('[App] reconnect_pane error:', e);
    }
  }

  private handleOutput(p: PtyOutput): void {
    const view = this.views.get(p.pane_id);
    if (!view || this.unfitted.has(p.pane_id)) {
      // The last output of a pane that was just closed is dropped, so it cannot show up in a later
      // pane that gets the same id.
      const grid = this.s.gridConfig;
      if (grid && !grid.pane_ids.includes(p.pane_id)) {
        ackOutput(p.pane_id, p.data.length);
        return;
      }
      const q = this.queues.get(p.pane_id);
      if (q) q.push(p);
      else this.queues.set(p.pane_id, [p]);
      return;
    }
    this.writeOutput(p.pane_id, view, p);
  }

  private writeOutput(id: number, view: TerminalView, p: PtyOutput, replayed = false): void {
    if (p.data.length > 0) this.hooks.output.emit(id, p.data);
    view.write(p);
    if (p.has_visible_content && !replayed) {
      const s = this.s;
      if (s.layoutMode === 'tab' && id !== s.activePaneId && !s.newOutput.has(id)) {
        this.cell.set({ newOutput: toggled(s.newOutput, id, true) });
      }
      this.logSaved.set(id, false);
      this.onContentChanged();
    }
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
    for (const id of ids) {
      const view = this.views.get(id);
      // A view fitted to be shown has the look in force, whatever it missed while hidden.
      view?.applyLook(this.settings.look);
      const dims = view?.fit();
      if (!view || !dims) continue;
      const last = view.lastReported;
      if (!last || last.cols !== dims.cols || last.rows !== dims.rows) {
        view.lastReported = dims;
        invoke('set_pty_size', { paneId: id, cols: dims.cols, rows: dims.rows }).catch(() => {});
      }
      if (this.unfitted.delete(id)) this.writeHeld(id, view);
    }
  }

  // The panes a layout change refits: the active one in tab layout, every one otherwise.
  private visiblePanes(): number[] {
    const s = this.s;
    return s.layoutMode === 'tab' ? [s.activePaneId] : (s.gridConfig?.pane_ids ?? []);
  }

  fitVisibleNextFrame(focusActive: boolean): void {
    requestAnimationFrame(() => {
      this.fitAndReport(this.visiblePanes());
      if (focusActive && this.s.layoutMode === 'tab') this.views.get(this.s.activePaneId)?.focus();
    });
  }

  containerResized(): void {
    if (this.resizeTimer !== null) clearTimeout(this.resizeTimer);
    this.resizeTimer = setTimeout(() => {
      this.resizeTimer = null;
      this.fitVisibleNextFrame(false);
    }, RESIZE_DEBOUNCE_MS);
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
    const keep = new Set(ids);
    for (const [id, q] of [...this.queues]) {
      if (keep.has(id)) continue;
      this.queues.delete(id);
      ackOutput(id, q.reduce((n, p) => n + p.data.length, 0));
    }
  }

  // Drops everything held for closed panes.
  forget(ids: Iterable<number>): void {
    for (const id of ids) {
      this.views.get(id)?.dispose();
      this.views.delete(id);
      const unwritten = (this.queues.get(id) ?? []).reduce((n, p) => n + p.data.length, 0);
      if (unwritten > 0) ackOutput(id, unwritten);
      this.queues.delete(id);
      this.restored.delete(id);
      this.startedEarly.delete(id);
      this.unfitted.delete(id);
      this.adopted.delete(id);
      this.logSaved.delete(id);
      this.logSizes.delete(id);
    }
  }
}
