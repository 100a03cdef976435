// Input to the panes' programs: typed keys (to the pane typed in, and the panes broadcast reaches),
// pastes and the backend's own writes (a saved password) in one queue per pane, and what the pane says
// when its program did not take them.
import { errorText, invoke } from '../bridge';
import type { StateCell } from '../common';
import { InputHolds } from './inputHolds';
import { inputTargets, isCursorOrFunctionKey } from './inputRouting';
import { logError } from './logError';
import { pasteClipboard } from './pasteSending';
import { toggled, withEntry, withoutKeys, type WorkspaceState } from './store';
import type { TerminalView } from './terminalView';

export interface PaneInputHooks {
  // Hears every input string of a pane's view before it is routed.
  heard(paneId: number, data: string): void;
  isTerminal(paneId: number): boolean;
  onClipboardReadFailure(): void;
}

export class PaneInput {
  private readonly holds = new InputHolds();

  constructor(
    private readonly cell: StateCell<WorkspaceState>,
    private readonly views: ReadonlyMap<number, TerminalView>,
    private readonly hooks: PaneInputHooks,
  ) {}

  private get s(): WorkspaceState {
    return this.cell.get();
  }

  // What the user typed into the view of `source`.
  typed(source: number, data: string): void {
    // Keys typed into a dead pane reach nothing: they are not kept for whatever answers next.
    if (this.s.backendLost) return;
    this.hooks.heard(source, data);
    const s = this.s;
    const targets = inputTargets(source, data, {
      activePaneId: s.activePaneId,
      broadcast: s.broadcast,
      paneIds: s.gridConfig?.pane_ids ?? [],
      isTerminal: (id) => this.hooks.isTerminal(id),
    });
    const quiet = isCursorOrFunctionKey(data);
    targets.forEach((paneId, i) =>
      this.holds.send(paneId, () => {
        const sent = this.write(paneId, data);
        if (i === 0 && !quiet) sent.catch((e) => logError(`[Term ${paneId}] pty_write error:`, e));
        else sent.catch(() => {});
      }),
    );
  }

  // Sends input to the pane's program. A refusal (the program is not reading, so later input is
  // refused too until it catches up) is said on the pane, where the user typed or pasted.
  private write(paneId: number, data: string): Promise<null> {
    return invoke('pty_write', { paneId, data }).then(
      (ok) => {
        if (this.s.inputErrors.has(paneId)) this.dismissInputError(paneId);
        return ok;
      },
      (e: unknown) => {
        this.cell.set({ inputErrors: withEntry(this.s.inputErrors, paneId, errorText(e)) });
        throw e;
      },
    );
  }

  dismissInputError(paneId: number): void {
    this.cell.set({ inputErrors: withoutKeys(this.s.inputErrors, [paneId]) });
  }

  // The user closed the pane's note on input it did not get (and on a cut paste).
  dismissInputNotes(paneId: number): void {
    this.cell.set({ inputErrors: withoutKeys(this.s.inputErrors, [paneId]), pasteCuts: toggled(this.s.pasteCuts, paneId, false) });
  }

  // Input to the pane waits until `done` settles (a write the backend makes on its own).
  holdUntil<T>(paneId: number, done: Promise<T>): Promise<T> {
    return this.holds.holdUntil(paneId, done);
  }

  // Paste reads the clipboard and writes to this pane only, never broadcast: one unit of its input.
  paste(id: number): Promise<void> {
    return this.holds.sendUnit(id, () => {
      if (this.s.pasteCuts.has(id)) this.cell.set({ pasteCuts: toggled(this.s.pasteCuts, id, false) });
      return pasteClipboard({
        readClipboard: () => invoke('plugin:clipboard-manager|read_text'),
        write: (piece) => this.write(id, piece),
        shellType: () => this.s.panes.get(id)?.shellType,
        bracketed: () => this.views.get(id)?.bracketedPaste ?? false,
        open: () => this.views.has(id),
        onReadFailure: (e) => {
          logError('[Clipboard] Read failed', e);
          this.hooks.onClipboardReadFailure();
        },
        onCut: (sent, pieces) => {
          console.error(`[Clipboard] Paste cut: ${sent} of ${pieces} pieces sent to pane ${id}`);
          if (this.views.has(id)) this.cell.set({ pasteCuts: toggled(this.s.pasteCuts, id, true) });
        },
      });
    });
  }
}
