// Sending a paste to a pane: the clipboard's text, prepared for the pane, in pieces that go one after
// another. The caller runs it as one unit of the pane's input, so keys typed meanwhile wait behind it.
import { pastePieces, preparePaste, PASTE_END } from './clipboard';

// Waits before the attempts to close a cut bracketed paste: the program reads again when it will.
export const PASTE_END_RETRY_MS = [50, 100, 200, 500, 1000] as const;

export interface PasteTarget {
  readClipboard(): Promise<string>;
  // Sends one piece; rejects when the pane refused it. A refused piece went in not at all (the pane
  // refuses all input until what it queued before has gone in).
  write(piece: string): Promise<unknown>;
  shellType(): string | undefined;
  // Whether the pane's program asked for bracketed paste, read when the text is there.
  bracketed(): boolean;
  // False once the pane is gone: nothing more is tried for it.
  open(): boolean;
  onReadFailure(e: unknown): void;
  // Part of the paste went in and the rest did not: the pane says so.
  onCut(piecesSent: number, pieces: number): void;
  sleep?: (ms: number) => Promise<void>;
}

export type PasteOutcome = 'empty' | 'unread' | 'sent' | 'refused' | 'cut';

// Reads the clipboard and sends its text. When the pane refuses a piece, no later piece is sent; a
// bracketed paste that the program has begun to take is then closed with the end marker as soon as
// the pane takes input again, before anything else: left open, the shell or editor would take every
// later key, Enter included, as pasted text.
export async function pasteClipboard(to: PasteTarget): Promise<PasteOutcome> {
  let text: string;
  try {
    text = await to.readClipboard();
  } catch (e) {
    to.onReadFailure(e);
    return 'unread';
  }
  if (!text) return 'empty';
  const bracketed = to.bracketed();
  const pieces = pastePieces(preparePaste(text, to.shellType(), bracketed));
  let sent = 0;
  for (const piece of pieces) {
    try {
      await to.write(piece);
    } catch {
      break;
    }
    sent += 1;
  }
  if (sent === pieces.length) return 'sent';
  if (sent === 0) return 'refused';
  to.onCut(sent, pieces.length);
  if (bracketed) await closeBracketedPaste(to);
  return 'cut';
}

async function closeBracketedPaste(to: PasteTarget): Promise<void> {
  const sleep = to.sleep ?? ((ms: number) => new Promise<void>((r) => setTimeout(r, ms)));
  for (let attempt = 0; to.open(); attempt++) {
    try {
      await to.write(PASTE_END);
      return;
    } catch {
      await sleep(PASTE_END_RETRY_MS[Math.min(attempt, PASTE_END_RETRY_MS.length - 1)]);
    }
  }
}
