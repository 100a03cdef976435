// The way from pty-output to xterm: chunks wait here in arrival order and go to xterm one batch at a
// time, the next only when xterm has parsed the last (its write callback). The byte chunks that came
// in while xterm was parsing are joined into the next write, so a flood costs one write per parse
// instead of one per message, and xterm never waits for anything but output. A chunk that comes when
// nothing is being written goes at once: an echo never waits.

export type WriteSink = (data: string | Uint8Array, parsed: () => void) => void;

type Item = string | Uint8Array | (() => string) | { done: () => void };

// The most one write joins; a larger backlog goes on at the next callback.
export const WRITE_BATCH_BYTES = 1024 * 1024;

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
  private arrivedDuringLast = false;  // output came in while the last write was being parsed
  private arrivedDuringThis = false;  // output came in while the current write is being parsed
  // Where several chunks are joined; reused, since xterm is done with a batch once it calls back.
  private scratch = new Uint8Array(0);
  private readonly settling = new Set<() => void>();  // settled() promises that close() must not strand
  // Runs after each batch has been parsed.
  afterWrite: (() => void) | null = null;
  // Told how many output bytes (not text written by the page itself) xterm has parsed, or will never
  // parse because the queue was closed; the backend reads on from the pane as these come in.
  onOutputDone: ((bytes: number) => void) | null = null;

  constructor(
    private readonly sink: WriteSink,
    private readonly batchBytes = WRITE_BATCH_BYTES,
  ) {}

  // Whether output is streaming in: it kept arriving while xterm parsed what came before it.
  get flowing(): boolean {
    return this.arrivedDuringLast || this.arrivedDuringThis;
  }

  // A function is called when its turn comes, with everything before it parsed, and its text written.
  push(data: string | Uint8Array | (() => string)): void {
    if (this.closed || data === '' || (data instanceof Uint8Array && data.length === 0)) return;
    if (this.writing) this.arrivedDuringThis = true;
    this.items.push(data);
    this.pump();
  }

  // `fn` runs once everything pushed before it has been parsed.
  whenWritten(fn: () => void): void {
    this.items.push({ done: fn });
    this.pump();
  }

  // Resolves once everything pushed before it has been parsed, or when the queue is closed first.
  settled(): Promise<void> {
    if (this.closed) return Promise.resolve();
    return new Promise((resolve) => {
      this.settling.add(resolve);
      this.whenWritten(() => {
        this.settling.delete(resolve);
        resolve();
      });
    });
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    for (const resolve of this.settling) resolve();
    this.settling.clear();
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
      if (typeof head === 'function') {
        // Its text depends on the screen as everything before it left it: worked out only now.
        const text = head();
        if (text === '') {
          this.items.shift();
          continue;
        }
        this.items[0] = text;
      }
      this.writeBatch();
    }
  }

  private writeBatch(): void {
    const head = this.items[0] as string | Uint8Array;
    let batch: string | Uint8Array = head;
    let taken = 1;
    let bytes = 0;
    if (head instanceof Uint8Array) {
      let total = head.length;
      for (; taken < this.items.length; taken++) {
        const next = this.items[taken];
        if (!(next instanceof Uint8Array) || total + next.length > this.batchBytes) break;
        total += next.length;
      }
      batch = taken === 1 ? head : this.join(taken, total);
      bytes = total;
    }
    this.items.splice(0, taken);
    this.writing = true;
    this.arrivedDuringLast = this.arrivedDuringThis;
    this.arrivedDuringThis = false;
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

  // The first `count` items (byte chunks of `total` bytes together) copied into the reused buffer.
  private join(count: number, total: number): Uint8Array {
    if (this.scratch.length < total) {
      let size = Math.max(64 * 1024, this.scratch.length);
      while (size < total) size *= 2;
      this.scratch = new Uint8Array(size);
    }
    let at = 0;
    for (let i = 0; i < count; i++) {
      const part = this.items[i] as Uint8Array;
      this.scratch.set(part, at);
      at += part.length;
    }
    return this.scratch.subarray(0, total);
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
