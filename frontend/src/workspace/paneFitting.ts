// Fitting the terminal views to their cells and telling each pane's pseudo-terminal its new size:
// after a layout change, a resize of the pane area (settled first) or a new look.
import { invoke } from '../bridge';
import type { StateCell } from '../common';
import type { WorkspaceState } from './store';
import type { TerminalLook } from './terminalLook';
import type { TerminalView } from './terminalView';

const RESIZE_DEBOUNCE_MS = 100;

export interface PaneFittingHost {
  readonly cell: StateCell<WorkspaceState>;
  readonly views: ReadonlyMap<number, TerminalView>;
  look(): TerminalLook;
  // The view has been fitted to its cell (the output it waited with can be written).
  fitted(paneId: number, view: TerminalView): void;
}

export class PaneFitting {
  private resizeTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly host: PaneFittingHost) {}

  private get s(): WorkspaceState {
    return this.host.cell.get();
  }

  // Fits each pane's view to its cell and reports a changed size to its pseudo-terminal.
  fitAndReport(ids: readonly number[]): void {
    for (const id of ids) {
      const view = this.host.views.get(id);
      // A view fitted to be shown has the look in force, whatever it missed while hidden.
      view?.applyLook(this.host.look());
      const dims = view?.fit();
      if (!view || !dims) continue;
      const last = view.lastReported;
      if (!last || last.cols !== dims.cols || last.rows !== dims.rows) {
        view.lastReported = dims;
        invoke('set_pty_size', { paneId: id, cols: dims.cols, rows: dims.rows }).catch(() => {});
      }
      this.host.fitted(id, view);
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
      if (focusActive && this.s.layoutMode === 'tab') this.host.views.get(this.s.activePaneId)?.focus();
    });
  }

  containerResized(): void {
    if (this.resizeTimer !== null) clearTimeout(this.resizeTimer);
    this.resizeTimer = setTimeout(() => {
      this.resizeTimer = null;
      this.fitVisibleNextFrame(false);
    }, RESIZE_DEBOUNCE_MS);
  }
}
