// The way from pty-output to xterm: chunks wait here in arrival order and go to xterm one batch at a
// time, the next only when xterm has parsed the last (its write callback). Consecutive byte chunks
// are joined into one write of up to a batch size, so a flood neither reaches xterm's own discard
// limit nor costs one write per small chunk.

export type WriteSink = (data: string | Uint8Array, parsed: () => void) => void;

type Item = string | Uint8Array | (() => string) | { done: () => void };

export const WRITE_BATCH_BYTES = 256 * 1024;

function join(parts: Uint8Array[], total: number): Uint8Array {
  if (parts.length === 1) return parts[0];
  const out = new Uint8Array(total);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

function outputBytes(items: readonly Item[]): number {
  let n = 0;
  for (const item of items) if (item instanceof Uint8Array) n += item.length;
  return n;
}

export class OutputQueue {
  private readonly items: Item[] = [];
  private writing = false;
  private closed = false;
  private inFlight = 0;  // output bytes handed to xterm and not yet parsed
  // Runs after each batch has been parsed.
  afterWrite: (() => void) | null = null;
  // Told how many output bytes (not text written by the page itself) xterm has parsed, or will never
  // parse because the queue was closed; the backend reads on from the pane as these come in.
  onOutputDone: ((bytes: number) => void) | null = null;

  constructor(
    private readonly sink: WriteSink,
    private readonly batchBytes = WRITE_BATCH_BYTES,
  ) {}

  // A function is called when its turn comes, with everything before it parsed, and its text written.
  push(data: string | Uint8Array | (() => string)): void {
    this.items.push(data);
    this.pump();
  }

  // `fn` runs once everything pushed before it has been parsed.
  whenWritten(fn: () => void): void {
    this.items.push({ done: fn });
    this.pump();
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    const dropped = this.inFlight + outputBytes(this.items);
    this.inFlight = 0;
    this.items.length = 0;
    if (dropped > 0) this.onOutputDone?.(dropped);
  }

  private pump(): void {
    while (!this.writing && !this.closed && this.items.length > 0) {
      const head = this.items[0];
      if (typeof head === 'object' && !(head instanceof Uint8Array)) {
        this.items.shift();
        head.done();
        continue;
      }
      let batch: string | Uint8Array = typeof head === 'function' ? head() : head;
      let taken = 1;
      let bytes = 0;
      if (head instanceof Uint8Array) {
        const parts = [head];
        let total = head.length;
        for (let next = this.items[taken]; next instanceof Uint8Array && total < this.batchBytes; next = this.items[taken]) {
          parts.push(next);
          total += next.length;
          taken++;
        }
        batch = join(parts, total);
        bytes = total;
      }
      this.items.splice(0, taken);
      this.writing = true;
      this.inFlight = bytes;
      this.sink(batch, () => {
        this.writing = false;
        if (this.closed) return;
        this.inFlight = 0;
        if (bytes > 0) this.onOutputDone?.(bytes);
        this.afterWrite?.();
        this.pump();
      });
    }
  }
}

// Moves the written part of the screen into the scrollback and leaves the cursor where it was, on a
// blank screen: save the cursor, go to the bottom row, one line feed per row down to the last one
// that holds text, restore the cursor. Written in place of an erased screen, so a clear keeps the old
// screen in the scrollback whether the program homed the cursor before the erase (as clear does here)
// or after it.
export function pushScreenToScrollbackSequence(rows: number, contentRows: number): string {
  if (contentRows <= 0 || rows <= 0) return '';
  return `\x1b7\x1b[${rows};1H` + '\n'.repeat(Math.min(contentRows, rows)) + '\x1b8';
}
