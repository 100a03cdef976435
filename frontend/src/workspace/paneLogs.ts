// What the page knows of each terminal pane's log: its size, whether it was saved since the pane's
// last visible output (the close flow asks), and the note a pane shows when its log stopped short.
import { invoke } from '../bridge';
import type { StateCell } from '../common';
import { logError } from './logError';
import { withEntry, type WorkspaceState } from './store';

export class PaneLogs {
  // True after the pane's log was saved, false again after the next visible output (close flow).
  readonly logSaved = new Map<number, boolean>();
  readonly logSizes = new Map<number, number>();

  constructor(private readonly cell: StateCell<WorkspaceState>) {}

  private get s(): WorkspaceState {
    return this.cell.get();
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

  // The pane showed new content: its log holds more than was saved.
  outputShown(id: number): void {
    this.logSaved.set(id, false);
  }

  // The pane's log stopped short: the pane says so (once: the backend tells once per log).
  noteLoss(paneId: number, loggedBytes: number, reason: string): void {
    console.warn(`[App] The log of pane ${paneId} is incomplete after ${loggedBytes} bytes: ${reason}`);
    this.cell.set({ logLosses: withEntry(this.s.logLosses, paneId, { loggedBytes, reason, dismissed: false }) });
  }

  dismissLoss(paneId: number): void {
    const note = this.s.logLosses.get(paneId);
    if (note && !note.dismissed) this.cell.set({ logLosses: withEntry(this.s.logLosses, paneId, { ...note, dismissed: true }) });
  }

  forget(id: number): void {
    this.logSaved.delete(id);
    this.logSizes.delete(id);
  }
}
