// The way from pty-output to xterm: chunks wait here in arrival order and go to xterm one batch at a
// time, the next only when xterm has parsed the last (its write callback). Consecutive byte chunks
// are joined into one write of up to a batch size, so a flood neither reaches xterm's own discard
// limit nor costs one write per small chunk.

export type WriteSink = (data: string | Uint8Array, parsed: () => void) => void;

type Item = string | Uint8Array | { done: () => void };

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

export class OutputQueue {
  private readonly items: Item[] = [];
  private writing = false;
  private closed = false;
  // Runs after each batch has been parsed.
  afterWrite: (() => void) | null = null;

  constructor(
    private readonly sink: WriteSink,
    private readonly batchBytes = WRITE_BATCH_BYTES,
  ) {}

  push(data: string | Uint8Array): void {
    this.items.push(data);
    this.pump();
  }

  // `fn` runs once everything pushed before it has been parsed.
  whenWritten(fn: () => void): void {
    this.items.push({ done: fn });
    this.pump();
  }

  close(): void {
    this.closed = true;
    this.items.length = 0;
  }

  private pump(): void {
    while (!this.writing && !this.closed && this.items.length > 0) {
      const head = this.items[0];
      if (typeof head === 'object' && !(head instanceof Uint8Array)) {
        this.items.shift();
        head.done();
        continue;
      }
      let batch: string | Uint8Array = head;
      let taken = 1;
      if (head instanceof Uint8Array) {
        const parts = [head];
        let total = head.length;
        for (let next = this.items[taken]; next instanceof Uint8Array && total < this.batchBytes; next = this.items[taken]) {
          parts.push(next);
          total += next.length;
          taken++;
        }
        batch = join(parts, total);
      }
      this.items.splice(0, taken);
      this.writing = true;
      this.sink(batch, () => {
        this.writing = false;
        if (this.closed) return;
        this.afterWrite?.();
        this.pump();
      });
    }
  }
}

// Pushes the visible screen into the scrollback and puts the cursor back: save the cursor, as many
// line feeds as the screen has rows less one, restore the cursor. Written before a screen clear.
export function pushScreenToScrollbackSequence(rows: number): string {
  return '\x1b7' + '\n'.repeat(Math.max(0, rows - 1)) + '\x1b8';
}
