// Closing panes: one (a file pane at once, a terminal pane through the close flow), several by their
// place in the layout, and every one when the window closes. The close flow stands between a close
// request and the closing; until the real one is plugged in, it closes without a question.
import { errorText, invoke } from '../bridge';
import type { FilerLlmContext } from './filerContext';
import { closeTargets, type CloseKind, type GridGeometry } from './gridGeometry';
import { withoutKeys, type WorkspaceState } from './store';
import { isFilerType, type GridConfig } from './types';
import type { WorkspaceCore } from './workspaceCore';

// What the close flow offers the workspace (its own module plugs in here; see setCloseFlow).
export interface CloseFlow {
  closePanesWithLogCheck(paneIds: number[], quit: boolean): Promise<void> | void;
  handleSaveLog(paneId: number): Promise<void> | void;
}

export interface PaneClosingHost {
  // What each file pane last reported of itself: forgotten when it closes.
  readonly filerContexts: Map<number, FilerLlmContext>;
  // The shape of the pane area's grid for this many panes, as it shows now.
  geometry(count: number): GridGeometry;
}

export class PaneClosing {
  flow: CloseFlow = {
    closePanesWithLogCheck: (ids, quit) => this.closeWithoutCheck(ids, quit),
    handleSaveLog: () => {},
  };

  constructor(
    private readonly core: WorkspaceCore,
    private readonly host: PaneClosingHost,
  ) {}

  private get s(): WorkspaceState {
    return this.core.cell.get();
  }

  // The close button and Ctrl+W: a file pane closes at once, a terminal pane through the close flow.
  closePane(id: number): void {
    this.core.session.resume();
    if (isFilerType(this.s.panes.get(id)?.type)) void this.closeFilePane(id);
    else void this.flow.closePanesWithLogCheck([id], false);
  }

  closeMany(kind: CloseKind, id: number): void {
    const s = this.s;
    const ids = s.gridConfig?.pane_ids ?? [];
    const list = closeTargets(kind, ids, ids.indexOf(id), s.layoutMode, this.host.geometry(ids.length));
    if (list.length === 0) return;
    this.core.session.resume();
    void this.flow.closePanesWithLogCheck(list, false);
  }

  async closeFilePane(id: number): Promise<void> {
    await this.closePanesPlainly([id]);
  }

  // Closes panes one by one with close_pane, forgets what was held for each closed one, then takes the
  // grid of the last successful call. A failed close leaves that pane open and goes on.
  async closePanesPlainly(ids: readonly number[]): Promise<void> {
    const before = this.s.gridConfig?.pane_ids ?? [];
    let last: GridConfig | null = null;
    const closed: number[] = [];
    for (const id of ids) {
      try {
        last = await invoke('close_pane', { paneId: id });
        closed.push(id);
      } catch (e) {
        console.error(`[App] Failed to close pane ${id}`, errorText(e));
        this.core.reportFailure('closePane', e);
      }
    }
    if (!last) return;
    this.core.terminals.forget(closed);
    for (const id of closed) this.host.filerContexts.delete(id);
    const s = this.s;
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
    this.core.update(next, false);
    this.core.setGridConfig(last);
    this.core.terminals.fitVisibleNextFrame(true);
  }

  // The close flow until the real one is plugged in (instance.ts does): no question asked.
  private async closeWithoutCheck(ids: number[], quit: boolean): Promise<void> {
    await this.closePanesPlainly(ids);
    if (quit) await invoke('quit_app').catch(() => {});
  }

  // The window's close request: the session is written with every pane as it is now, then the close
  // flow closes the panes (offering to save their logs) and ends the application.
  async requestAppClose(): Promise<void> {
    const ids = this.s.gridConfig?.pane_ids ?? [];
    if (ids.length === 0) {
      await invoke('quit_app').catch(() => {});
      return;
    }
    await this.core.session.saveNow();
    this.core.session.pause();
    await this.flow.closePanesWithLogCheck(ids.slice(), true);
  }
}
