// The views of panes whose program came before their view: the panes of a restored session (their
// saved screen, and for the connected ones a program started as soon as the session was read) and
// the live panes this page took over from the last one.
import { invoke } from '../bridge';
import type { SavedSession, StateCell } from '../common';
import { computeGridGeometry } from './gridGeometry';
import { logError } from './logError';
import type { SessionPane } from './session';
import { estimatePaneSize, measureCell, type PaneSize } from './sizeEstimate';
import type { WorkspaceState } from './store';
import type { TerminalLook } from './terminalLook';
import type { TerminalView } from './terminalView';
import type { PtyStartArgs } from './types';

const HIDE_CURSOR = '\x1b[?25l';

export interface RestoredViewsHost {
  readonly cell: StateCell<WorkspaceState>;
  readonly views: ReadonlyMap<number, TerminalView>;
  look(): TerminalLook;
  reconnect(id: number, nameAsHost: boolean): Promise<void>;
  refreshLogSize(id: number): Promise<number>;
  fitAndReport(ids: readonly number[]): void;
  // The pane's output waits until its view has been fitted to its cell.
  holdOutputUntilFitted(id: number): void;
}

// What a new view of a restored or taken-over pane shows first (claim below).
export type HeldPane =
  | { kind: 'adopted'; savedScreen: string | undefined }
  | { kind: 'restored'; saved: SessionPane; startedAt: PaneSize | undefined };

export class RestoredViews {
  // Panes of a restored session whose view has not been created yet.
  readonly restored = new Map<number, SessionPane>();
  // Live panes this page took over whose view has not been created yet, with their saved screen (if
  // any): their program runs on, and the output the backend replayed waits in the queue.
  readonly adopted = new Map<number, string | undefined>();
  // Restored panes whose program was started before their view existed, with the size it was given.
  private readonly startedEarly = new Map<number, PaneSize>();

  constructor(private readonly host: RestoredViewsHost) {}

  private get s(): WorkspaceState {
    return this.host.cell.get();
  }

  // The programs of a restored session's connected panes start as soon as the session is read, at the
  // size their view will roughly have; their output waits for the view (PaneOutput queues it), and
  // the view's first fit reports the real size.
  startRestored(session: SavedSession): void {
    // The workspace holds the session's layout by now: the grid is the one the pane area will show.
    const s = this.s;
    const area = typeof window === 'undefined' ? { width: 0, height: 0 } : { width: window.innerWidth, height: window.innerHeight };
    const grid = s.layoutMode === 'tab' ? { rows: 1, cols: 1 } : computeGridGeometry(session.gridConfig.pane_ids.length, s.layoutMode, area, s.maxGridCols, s.maxGridRows);
    const size = estimatePaneSize(area, measureCell(this.host.look()), grid);
    for (const p of session.panes) {
      if (!p.wasConnected || this.host.views.has(p.id) || this.startedEarly.has(p.id)) continue;
      this.startedEarly.set(p.id, size);
      const args: PtyStartArgs = { paneId: p.id, cols: size.cols, rows: size.rows, host: p.host, shellType: p.shellType || 'ssh' };
      void invoke('reconnect_pane', args)
        .catch((e) => logError('[App] reconnect_pane error:', e))
        .then(() => this.host.refreshLogSize(p.id));
    }
  }

  // Takes what is held for the pane whose view is being created; null for a pane that is new.
  claim(id: number): HeldPane | null {
    const adopted = this.adopted.has(id);
    const savedScreen = this.adopted.get(id);
    this.adopted.delete(id);
    const restored = adopted ? undefined : this.restored.get(id);
    const startedAt = restored ? this.startedEarly.get(id) : undefined;
    this.startedEarly.delete(id);
    if (adopted) return { kind: 'adopted', savedScreen };
    if (!restored) return null;
    this.restored.delete(id);
    return { kind: 'restored', saved: restored, startedAt };
  }

  // The new view shows what was held for its pane; `replayed`: output was written to it already.
  show(id: number, view: TerminalView, held: HeldPane, replayed: boolean): void {
    if (held.kind === 'adopted') this.adoptView(id, view, replayed ? undefined : held.savedScreen);
    else if (held.startedAt) this.restoreStartedView(id, view, held.saved, held.startedAt);
    else this.restoreView(id, view, held.saved);
  }

  forget(id: number): void {
    this.restored.delete(id);
    this.startedEarly.delete(id);
    this.adopted.delete(id);
  }

  // The pane keeps its program; it only learns the size of its new view. A pane without output to
  // replay shows the screen it was restored with, as the last page did.
  private adoptView(id: number, view: TerminalView, savedScreen: string | undefined): void {
    if (savedScreen) view.writeText(this.s.statuses.get(id) === 'Connected' ? savedScreen : savedScreen + HIDE_CURSOR);
    requestAnimationFrame(() => this.host.fitAndReport([id]));
    void this.host.refreshLogSize(id);
    console.log(`[App] Terminal ${id} taken over: ${this.s.panes.get(id)?.name ?? ''}`);
  }

  private restoreView(id: number, view: TerminalView, saved: SessionPane): void {
    view.setCursorBlink(false);
    const proceed = () => {
      if (this.host.views.get(id) !== view) return;
      if (saved.wasConnected) {
        view.setCursorBlink(true);
        void this.host.reconnect(id, false).then(() => this.host.refreshLogSize(id));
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
    this.host.holdOutputUntilFitted(id);
    if (saved.serializedContent !== '') view.writeText(saved.serializedContent);
    this.host.fitAndReport([id]);
    this.logRestored(id, saved);
  }

  private logRestored(id: number, saved: SessionPane): void {
    const name = this.s.panes.get(id)?.name ?? saved.name;
    console.log(`[App] Terminal ${id} restored: ${name} autoConnect=${saved.wasConnected}`);
  }
}
