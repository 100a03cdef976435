// A file pane's transfer state: the latest progress of its own pane, the uploading, downloading and
// busy flags, the long work that runs (a delete or a paste), and the cancel question. The flows set
// the flags; the status line and its cancel dialog read them.
import { errorText, invoke, listen } from '../bridge';
import { CellStore } from '../common';
import type { TransferProgress } from './types';

export interface TransferState {
  progress: TransferProgress | null;
  uploading: boolean;
  downloading: boolean;
  busy: boolean;
  // A delete or a paste: as long as its tree takes, and stopped by the same cancel as a transfer.
  work: WorkKind | null;
  cancelDialogOpen: boolean;
}

export type TransferKind = 'upload' | 'download';
export type WorkKind = 'delete' | 'paste';

// What the native side answers when a cancel stopped a delete or a paste.
export const WORK_CANCELLED = /^(Delete|Copy|Move) cancelled$/;

const IDLE: TransferState = { progress: null, uploading: false, downloading: false, busy: false, work: null, cancelDialogOpen: false };

export function placeholderProgress(paneId: number, totalFiles: number): TransferProgress {
  return { pane_id: paneId, file_index: 0, total_files: totalFiles, current_bytes: 0, total_bytes: 0, filename: '', progress_text: '' };
}

// Whether the spinner may ask to cancel: a transfer or a long work runs.
export function transferRunning(s: TransferState): boolean {
  return s.uploading || s.downloading || s.work !== null;
}

export function statusLineShown(s: TransferState): boolean {
  return s.uploading || s.downloading || s.busy || s.work !== null;
}

type Translate = (key: string, values?: Record<string, unknown>) => string;

// scp's own line when it gave one, else which item of how many moves.
export function statusLineText(s: TransferState, t: Translate): string {
  if (s.work !== null && !s.uploading && !s.downloading) return t(s.work === 'delete' ? 'filerPane.deleting' : 'filerPane.pasting');
  if (s.progress && s.progress.progress_text !== '') return s.progress.progress_text;
  const current = s.progress ? s.progress.file_index + 1 : 1;
  const total = s.progress ? s.progress.total_files : 1;
  return t(s.uploading ? 'filerPane.uploading' : 'filerPane.downloading', { current, total });
}

export class TransferStore extends CellStore<TransferState> {

  // showError puts a text in the pane's error dialog.
  constructor(
    private paneId: number,
    private readonly showError: (text: string) => void,
  ) {
    super(IDLE);
  }

  readonly snapshot = this.get;

  // Listens to transfer-progress for `paneId` (called again when the pane's id changes); returns the
  // function that stops listening.
  attach(paneId: number): () => void {
    this.paneId = paneId;
    return listen('transfer-progress', (p) => {
      console.log('[FilerPane] Received transfer-progress event:', JSON.stringify(p), 'paneId:', paneId);
      if (p.pane_id !== paneId) return;
      console.log('[FilerPane] Progress matches paneId, updating state');
      this.set({ progress: p });
    });
  }

  // The flag alone: set while a picker or a conflict check runs, cleared when they end the flow.
  setPending(kind: TransferKind, on: boolean): void {
    this.set(kind === 'upload' ? { uploading: on } : { downloading: on });
  }

  // Just before the transfer command: the flag with the placeholder progress.
  begin(kind: TransferKind, totalFiles: number): void {
    this.set({ ...(kind === 'upload' ? { uploading: true } : { downloading: true }), progress: placeholderProgress(this.paneId, totalFiles) });
  }

  // Whatever the command's outcome.
  end(kind: TransferKind): void {
    this.set({ ...(kind === 'upload' ? { uploading: false } : { downloading: false }), progress: null });
  }

  setBusy(busy: boolean): void {
    this.set({ busy });
  }

  // Runs a file command of the pane with the busy flag set.
  async withBusy<T>(run: () => Promise<T>): Promise<T> {
    this.setBusy(true);
    try {
      return await run();
    } finally {
      this.setBusy(false);
    }
  }

  // Runs a delete or a paste of the pane with its status line and cancellable spinner.
  async withWork<T>(work: WorkKind, run: () => Promise<T>): Promise<T> {
    this.set({ work });
    try {
      return await run();
    } finally {
      this.set({ work: null });
    }
  }

  // The spinner: asks only while a transfer runs.
  openCancelDialog(): void {
    if (transferRunning(this.state)) this.set({ cancelDialogOpen: true });
  }

  dismissCancelDialog(): void {
    this.set({ cancelDialogOpen: false });
  }

  // The flags go first, so the line disappears and the buttons come back before the backend answers;
  // the cancelled command's flow still ends the transfer itself when its call returns.
  async confirmCancel(): Promise<void> {
    this.set({ cancelDialogOpen: false, uploading: false, downloading: false, work: null, progress: null });
    try {
      await invoke('cancel_transfer', { paneId: this.paneId });
    } catch (e) {
      console.error('Failed to cancel transfer:', errorText(e));
      this.showError(`Failed to cancel transfer: ${errorText(e)}`);
    }
  }
}
