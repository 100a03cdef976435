// What stands between a request to close terminal panes (or the window) and the closing: logs that
// would be lost are listed in one dialog, the checked ones are saved into a folder, and only then
// do the panes close and, for a window close, the program end.
import { errorText, invoke } from '../../bridge';
import { StateCell } from '../../common';
import './commands';
import { fileNameWithFormat, proposedLogFileName, type LogFormat } from './logNames';

export interface UnsavedLogItem {
  paneId: number;
  updatedAt: number;
  hostAlias: string;
  fileName: string;
  format: LogFormat;
  checked: boolean;
  // The log stopped short (writing it failed): how much of the output it holds.
  incompleteAfter?: number;
}

export interface CloseFlowView {
  open: boolean;
  rows: readonly UnsavedLogItem[];
  // Why the last save failed; the dialog shows it above the rows that are still unsaved.
  error: string | null;
}

// What the close flow needs of the workspace.
export interface CloseFlowHost {
  isFilePane(paneId: number): boolean;
  // The pane's host alias, else its display name, else its id.
  hostAlias(paneId: number): string;
  // The pane's display name, else its id.
  paneName(paneId: number): string;
  isLogSaved(paneId: number): boolean;
  // How many bytes the pane's log holds when it stopped short because writing it failed; else undefined.
  logStoppedAfter(paneId: number): number | undefined;
  // Called once the pane's log has been saved.
  markLogSaved(paneId: number): Promise<void>;
  confirmOnClose(): boolean;
  // The plain close: close_pane for each, forgetting each closed pane.
  closePanes(paneIds: readonly number[]): Promise<void>;
  // Shows the user that saving the pane's log failed, and why.
  saveLogFailed(reason: string): void;
}

const CLOSED: CloseFlowView = Object.freeze({ open: false, rows: [], error: null });
const FAILED_PANE = /^Failed to save log for pane (\d+):/;

function quitApp(): Promise<void> {
  return invoke('quit_app').then(
    () => undefined,
    (e: unknown) => console.error('[App] quit_app error:', errorText(e)),
  );
}

// What the backend answers when the user closes the folder dialog without choosing.
const FOLDER_CHOICE_CANCELLED = 'Directory selection cancelled';

export class CloseFlowController {
  private readonly cell = new StateCell<CloseFlowView>(CLOSED);
  // The terminal panes whose closing waits for the dialog, and whether the program ends after them.
  private pending: number[] = [];
  private quit = false;

  constructor(private readonly host: CloseFlowHost) {}

  // --- the store the dialog reads ----------------------------------------------------------------

  readonly get = this.cell.get;

  readonly subscribe = this.cell.subscribe;

  private get view(): CloseFlowView {
    return this.cell.get();
  }

  private show(next: CloseFlowView): void {
    this.cell.replace(next);
  }

  // --- saving one log ----------------------------------------------------------------------------

  async handleSaveLog(paneId: number): Promise<void> {
    try {
      if (await invoke('save_log', { paneId, paneName: this.host.paneName(paneId) })) await this.host.markLogSaved(paneId);
    } catch (e) {
      console.error(`[App] save_log error for pane ${paneId}: ${errorText(e)}`);
      this.host.saveLogFailed(errorText(e));
    }
  }

  // --- closing -----------------------------------------------------------------------------------

  // File panes have no log to ask about, but they close with the rest only once the question is
  // answered: a Cancel leaves every pane open. They close first, as they always did.
  async closePanesWithLogCheck(paneIds: readonly number[], quit: boolean): Promise<void> {
    const filePanes = paneIds.filter((id) => this.host.isFilePane(id));
    const terminals = paneIds.filter((id) => !this.host.isFilePane(id));
    const all = [...filePanes, ...terminals];
    if (terminals.length === 0 || !this.host.confirmOnClose()) {
      await this.finish(all, quit);
      return;
    }
    const rows = await this.unsavedRows(terminals);
    if (rows.length === 0) {
      await this.finish(all, quit);
      return;
    }
    this.pending = all;
    this.quit = quit;
    this.show({ open: true, rows, error: null });
  }

  private async unsavedRows(paneIds: readonly number[]): Promise<UnsavedLogItem[]> {
    const now = Date.now();
    const found = await Promise.all(
      paneIds.map(async (paneId) => {
        if (this.host.isLogSaved(paneId)) return null;
        const meta = await invoke('get_pane_log_metadata', { paneId }).catch(() => null);
        if (!meta) return null;
        // A log that could not be kept says so even when it holds nothing: what the pane showed is lost.
        const stoppedAfter = meta.incomplete_after ?? this.host.logStoppedAfter(paneId);
        if (meta.size === 0 && stoppedAfter === undefined) return null;
        const updatedAt = meta.modified_ms || now;
        const hostAlias = this.host.hostAlias(paneId);
        const row: UnsavedLogItem = { paneId, updatedAt, hostAlias, fileName: proposedLogFileName(hostAlias, updatedAt), format: 'log', checked: true };
        if (stoppedAfter !== undefined) row.incompleteAfter = stoppedAfter;
        return row;
      }),
    );
    return found.filter((r): r is UnsavedLogItem => r !== null).sort((a, b) => b.updatedAt - a.updatedAt);
  }

  // Closes the panes, then ends the program when asked to.
  private async finish(paneIds: readonly number[], quit: boolean): Promise<void> {
    if (paneIds.length > 0) await this.host.closePanes(paneIds);
    if (quit) await quitApp();
  }

  private takePending(): { paneIds: number[]; quit: boolean } {
    const taken = { paneIds: this.pending, quit: this.quit };
    this.pending = [];
    this.quit = false;
    return taken;
  }

  // --- the dialog's actions ----------------------------------------------------------------------

  setChecked(paneId: number, checked: boolean): void {
    this.show({ ...this.view, rows: this.view.rows.map((r) => (r.paneId === paneId ? { ...r, checked } : r)) });
  }

  setFormat(paneId: number, format: LogFormat): void {
    this.show({ ...this.view, rows: this.view.rows.map((r) => (r.paneId === paneId ? { ...r, format } : r)) });
  }

  cancel(): void {
    this.takePending();
    this.show(CLOSED);
  }

  async dontSave(): Promise<void> {
    const { paneIds, quit } = this.takePending();
    this.show(CLOSED);
    await this.finish(paneIds, quit);
  }

  async saveChecked(): Promise<void> {
    const rows = this.view.rows;
    const checked = rows.filter((r) => r.checked);
    if (checked.length === 0) {
      await this.dontSave();
      return;
    }
    let directory: string;
    try {
      directory = await invoke('select_save_log_directory');
    } catch (e) {
      const why = errorText(e);
      console.error('[App] select_save_log_directory error:', why);
      // The user's own cancel leaves the dialog as it was; a folder that cannot be asked for (no
      // window) is said in it, or Save Checked would seem to do nothing.
      if (why !== FOLDER_CHOICE_CANCELLED) this.show({ ...this.view, error: why });
      return;
    }
    const { paneIds, quit } = this.takePending();
    this.show(CLOSED);
    const paneData = checked.map((r) => ({ pane_id: r.paneId, file_name: fileNameWithFormat(r.fileName, r.format), format: r.format }));
    try {
      await invoke('save_logs_to_directory', { paneData, directory });
    } catch (e) {
      const why = errorText(e);
      console.error('[App] save_logs_to_directory error:', why);
      await this.reopenAfterFailure(rows, checked, why, paneIds, quit);
      return;
    }
    for (const r of checked) await this.host.markLogSaved(r.paneId);
    await this.finish(paneIds, quit);
  }

  // The batch stops at the first log it cannot write: the logs before it are saved, the rest are not.
  // Closing would delete the unsaved ones, so nothing closes; the dialog comes back with the rows that
  // are still unsaved and the reason, and the user may try again, leave them, or cancel.
  private async reopenAfterFailure(rows: readonly UnsavedLogItem[], checked: readonly UnsavedLogItem[], why: string, paneIds: number[], quit: boolean): Promise<void> {
    const failedPane = FAILED_PANE.exec(why);
    const failedAt = failedPane ? checked.findIndex((r) => r.paneId === Number(failedPane[1])) : -1;
    const saved = new Set(failedAt > 0 ? checked.slice(0, failedAt).map((r) => r.paneId) : []);
    for (const id of saved) await this.host.markLogSaved(id);
    this.pending = paneIds;
    this.quit = quit;
    this.show({ open: true, rows: rows.filter((r) => !saved.has(r.paneId)), error: why });
  }
}
