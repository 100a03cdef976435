// Copy and paste between a terminal view and the system clipboard.

export const COPY_WAITS_MS = [0, 20, 50, 100] as const;
const PASTE_START = '\x1b[200~';
export const PASTE_END = '\x1b[201~';

export interface CopyQueueDeps {
  write: (text: string) => Promise<unknown>;
  sleep?: (ms: number) => Promise<void>;
  log?: (line: string) => void;
  onFailure?: () => void;
}

// Copy requests run one after another; only the latest counts. Each tries up to four times, with the
// waits above before the attempts, and gives up silently as soon as a newer request exists.
export class CopyQueue {
  private latest = 0;
  private chain: Promise<unknown> = Promise.resolve();
  private readonly sleep: (ms: number) => Promise<void>;

  constructor(private readonly deps: CopyQueueDeps) {
    this.sleep = deps.sleep ?? ((ms) => new Promise((r) => setTimeout(r, ms)));
  }

  // Resolves true when this request's text reached the clipboard.
  copy(text: string): Promise<boolean> {
    const id = ++this.latest;
    const run = this.chain.then(() => this.attempt(id, text));
    this.chain = run.catch(() => undefined);
    return run;
  }

  private async attempt(id: number, text: string): Promise<boolean> {
    for (const wait of COPY_WAITS_MS) {
      if (id !== this.latest) return false;
      await this.sleep(wait);
      if (id !== this.latest) return false;
      try {
        await this.deps.write(text);
        this.deps.log?.('[Clipboard] Copy succeeded');
        return id === this.latest;
      } catch {
        this.deps.log?.('[Clipboard] Copy failed');
      }
    }
    if (id === this.latest) this.deps.onFailure?.();
    return false;
  }
}

// The text that a paste sends to the pane. SSH panes get LF for CR LF. When the program asked for
// bracketed paste (mode 2004) the text is wrapped in the paste markers, with any marker inside it
// removed first, so the text can neither end the paste early nor run line by line.
export function preparePaste(text: string, shellType: string | undefined, bracketed: boolean): string {
  let t = shellType === 'ssh' ? text.replace(/\r\n/g, '\n') : text;
  if (!bracketed) return t;
  for (let prev = ''; prev !== t; ) {
    prev = t;
    t = t.split(PASTE_END).join('').split(PASTE_START).join('');
  }
  return PASTE_START + t + PASTE_END;
}

// One call to the backend carries at most 64 MiB. A paste goes in pieces that stay below that even
// when every character must be escaped (six bytes each), each ending on a whole character.
export const PASTE_PIECE = 8 * 1024 * 1024;

export function pastePieces(text: string, piece = PASTE_PIECE): string[] {
  const out: string[] = [];
  for (let at = 0; at < text.length; ) {
    let end = Math.min(text.length, at + piece);
    const last = text.charCodeAt(end - 1);
    if (end < text.length && end - at > 1 && last >= 0xd800 && last <= 0xdbff) end -= 1;  // not half a pair
    out.push(text.slice(at, end));
    at = end;
  }
  return out;
}
