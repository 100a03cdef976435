// Opened files saved in their local program: whether to send each change back. The page listens to
// `file-changed` once, however many file panes are open, and asks in one pane only (the pane that
// opened the file when it is still there, else the first one), so one change is one question and at
// most one upload. "Yes to All" and "No to All" hold for that opened file from then on, while any
// file pane is open.
import { errorText, invoke, listen } from '../bridge';
import { StateCell } from '../common';
import type { FilerPaneApi } from './actions';
import { updateFileInfoByPath } from './entryRefresh';
import type { FileChangedPayload } from './openFileCommands';

// 'send': send the saved copy back? 'overwrite': the remote file changed since it was opened; send
// over that change anyway?
export interface ChangedFileQuestion {
  payload: FileChangedPayload;
  paneId: number;
  kind: 'send' | 'overwrite';
}

// The start of the native side's answer when the remote file changed since the copy was opened.
export const REMOTE_CHANGED = 'The file changed on the server since it was opened';

// The last piece of the remote path, split at "/" and "\"; the whole path when there is none.
export function changedFileName(remotePath: string): string {
  const pieces = remotePath.split(/[/\\]/).filter((p) => p !== '');
  return pieces.length > 0 ? pieces[pieces.length - 1] : remotePath;
}

export class ChangedFiles {
  private readonly panes = new Map<number, () => FilerPaneApi>();
  // Which pane opened a file last, by the opened file's remote place.
  private readonly openers = new Map<string, number>();
  private readonly yesAll = new Set<string>();
  private readonly noAll = new Set<string>();
  private readonly questionCell = new StateCell<ChangedFileQuestion | null>(null);
  private stopListening: (() => void) | null = null;

  readonly subscribe = this.questionCell.subscribe;

  readonly shown = this.questionCell.get;

  private get question(): ChangedFileQuestion | null {
    return this.questionCell.get();
  }

  private setQuestion(q: ChangedFileQuestion | null): void {
    this.questionCell.replace(q);
  }

  // A mounted pane; the returned function removes it. The first pane starts the listener, the last
  // one stops it.
  attach(paneId: number, api: () => FilerPaneApi): () => void {
    this.panes.set(paneId, api);
    console.log('[file-changed] listener registered, paneId:', paneId);
    if (!this.stopListening) this.stopListening = listen('file-changed', (p) => void this.handle(p));
    return () => {
      if (this.panes.get(paneId) !== api) return;
      this.panes.delete(paneId);
      if (this.question?.paneId === paneId) this.setQuestion(null);
      // The answers for all of a file's later changes end with the last pane, as they began with one.
      if (this.panes.size === 0) {
        this.stopListening?.();
        this.stopListening = null;
        this.yesAll.clear();
        this.noAll.clear();
        this.openers.clear();
      }
    };
  }

  noteOpened(paneId: number, remotePath: string, host: string | null): void {
    this.openers.set(placeKey(remotePath, host), paneId);
  }

  private askingPane(p: FileChangedPayload): number | null {
    const candidates = [p.pane_id, this.openers.get(placeKey(p.remote_path, p.host))];
    for (const id of candidates) if (id !== null && id !== undefined && this.panes.has(id)) return id;
    const first = this.panes.keys().next();
    return first.done ? null : first.value;
  }

  async handle(p: FileChangedPayload): Promise<void> {
    const paneId = this.askingPane(p);
    console.log('[file-changed] received', paneId, p.temp_path, p.remote_path, p.pane_id, p.pane_type, this.question?.payload ?? null);
    if (paneId === null) return;
    if (this.yesAll.has(p.temp_path)) {
      console.log('[file-changed] -> yesAll, auto upload');
      // "Yes to All" never covers someone else's change: that is asked every time.
      if ((await this.sendBack(p, paneId)) === 'remoteChanged' && this.question === null) this.setQuestion({ payload: p, paneId, kind: 'overwrite' });
    } else if (this.noAll.has(p.temp_path)) {
      console.log('[file-changed] -> noAll, skip');
    } else if (this.question === null) {
      console.log('[file-changed] -> show dialog');
      this.setQuestion({ payload: p, paneId, kind: 'send' });
    } else {
      console.log('[file-changed] -> dialog already open, ignored');
    }
  }

  // Yes: send the copy back; the question closes once it was sent, or becomes the overwrite question
  // when the remote file changed meanwhile.
  async yes(): Promise<void> {
    const q = this.question;
    if (!q) return;
    const sent = await this.sendBack(q.payload, q.paneId);
    if (sent === 'sent') this.close();
    else if (sent === 'remoteChanged') this.setQuestion({ ...q, kind: 'overwrite' });
  }

  // Overwrite: the copy goes over the remote file's newer content.
  async overwrite(): Promise<void> {
    const q = this.question;
    if (!q || q.kind !== 'overwrite') return;
    if ((await this.sendBack(q.payload, q.paneId, true)) === 'sent') this.close();
  }

  async yesToAll(): Promise<void> {
    if (this.question) this.yesAll.add(this.question.payload.temp_path);
    await this.yes();
  }

  no(): void {
    this.close();
  }

  noToAll(): void {
    if (this.question) this.noAll.add(this.question.payload.temp_path);
    this.close();
  }

  private close(): void {
    console.log('[file-changed] closeFileChangedDialog called');
    this.setQuestion(null);
  }

  // Sends the copy with the payload's own values, then refreshes its row in every pane of that kind
  // that shows its folder. A failure is shown in the asking pane; a remote file changed since the
  // open is answered with a question instead.
  private async sendBack(p: FileChangedPayload, paneId: number, force = false): Promise<'sent' | 'failed' | 'remoteChanged'> {
    const pane = this.panes.get(paneId)?.();
    if (!pane) return 'failed';
    pane.transfers.setPending('upload', true);
    try {
      await invoke('filer_upload_opened_file', {
        paneId: p.pane_id,
        paneType: p.pane_type,
        shellType: p.shell_type,
        tempPath: p.temp_path,
        remotePath: p.remote_path,
        host: p.host,
        ...(force ? { force: true } : {}),
      });
      for (const get of this.panes.values()) {
        const m = get().model;
        if (m.paneType === p.pane_type && m.host === p.host && m.shellType === p.shell_type) await updateFileInfoByPath(m, p.remote_path, p.host);
      }
      return 'sent';
    } catch (e) {
      const text = errorText(e);
      if (!force && text.startsWith(REMOTE_CHANGED)) return 'remoteChanged';
      pane.model.showError(`Failed to upload file: ${text}`);
      return 'failed';
    } finally {
      pane.transfers.setPending('upload', false);
    }
  }
}

function placeKey(remotePath: string, host: string | null): string {
  return `${host ?? ''}\u0000${remotePath}`;
}

// The page's one instance.
export const changedFiles = new ChangedFiles();
