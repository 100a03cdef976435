// The output of each terminal pane on its way to the pane's view: held while the view does not exist
// yet (or waits to be fitted to its cell), dropped for a pane that is gone, and written in arrival
// order, marking a hidden tab that showed something new.
import { ackOutput, type PtyOutput } from '../bridge';
import type { StateCell } from '../common';
import { toggled, type WorkspaceState } from './store';
import type { TerminalView } from './terminalView';

export interface PaneOutputHost {
  readonly cell: StateCell<WorkspaceState>;
  readonly views: ReadonlyMap<number, TerminalView>;
  // Hears every chunk before it is written.
  heard(paneId: number, data: Uint8Array): void;
  // A chunk with visible content reached the pane's view (not one the last page showed already).
  shown(paneId: number): void;
}

export class PaneOutput {
  private readonly queues = new Map<number, PtyOutput[]>();
  // Views whose pane's output waits in the queue until the view has been fitted to its cell.
  private readonly unfitted = new Set<number>();

  constructor(private readonly host: PaneOutputHost) {}

  // A pty-output event.
  receive(p: PtyOutput): void {
    const view = this.host.views.get(p.pane_id);
    if (!view || this.unfitted.has(p.pane_id)) {
      // The last output of a pane that was just closed is dropped, so it cannot show up in a later
      // pane that gets the same id.
      const grid = this.host.cell.get().gridConfig;
      if (grid && !grid.pane_ids.includes(p.pane_id)) {
        ackOutput(p.pane_id, p.data.length);
        return;
      }
      const q = this.queues.get(p.pane_id);
      if (q) q.push(p);
      else this.queues.set(p.pane_id, [p]);
      return;
    }
    this.write(p.pane_id, view, p);
  }

  write(id: number, view: TerminalView, p: PtyOutput, replayed = false): void {
    if (p.data.length > 0) this.host.heard(id, p.data);
    view.write(p);
    if (p.has_visible_content && !replayed) {
      const s = this.host.cell.get();
      if (s.layoutMode === 'tab' && id !== s.activePaneId && !s.newOutput.has(id)) {
        this.host.cell.set({ newOutput: toggled(s.newOutput, id, true) });
      }
      this.host.shown(id);
    }
  }

  // Takes what was held for the pane, in arrival order.
  take(id: number): PtyOutput[] {
    const held = this.queues.get(id) ?? [];
    this.queues.delete(id);
    return held;
  }

  // The pane's output waits until its view has been fitted (fitted below).
  holdUntilFitted(id: number): void {
    this.unfitted.add(id);
  }

  // The view has its cell's size: the output held until then is written.
  fitted(id: number, view: TerminalView): void {
    if (!this.unfitted.delete(id)) return;
    for (const p of this.take(id)) this.write(id, view, p);
  }

  // Output queued for panes that are not in the grid (closed before this page took over) is let go.
  dropExcept(ids: readonly number[]): void {
    const keep = new Set(ids);
    for (const id of [...this.queues.keys()]) if (!keep.has(id)) this.release(id);
  }

  // The pane is closed: what it still held is let go.
  forget(id: number): void {
    this.release(id);
    this.unfitted.delete(id);
  }

  // Drops what is held for the pane, telling the backend it was taken.
  private release(id: number): void {
    const unwritten = this.take(id).reduce((n, p) => n + p.data.length, 0);
    if (unwritten > 0) ackOutput(id, unwritten);
  }
}
