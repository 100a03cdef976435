// Drawing markdown costs time in proportion to its length, and an answer streams in as thousands of
// small pieces: drawing the whole answer again for each piece costs the square of its length and held
// the page, its terminals included, for minutes. Here only the latest text is drawn, at most once per
// animation frame, and after a costly drawing the next one waits until the page has had IDLE_FACTOR
// times as long for everything else. Drawing then never takes more than a fixed share of the page's
// time, however fast the pieces come, and the last text is always drawn.

export const IDLE_FACTOR = 3;

export interface PaintClock {
  now(): number;
  setTimer(fn: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
  nextFrame(fn: () => void): unknown;
  cancelFrame(handle: unknown): void;
}

const realClock: PaintClock = {
  now: () => performance.now(),
  setTimer: (fn, ms) => setTimeout(fn, ms),
  clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  nextFrame: (fn) => requestAnimationFrame(() => fn()),
  cancelFrame: (handle) => cancelAnimationFrame(handle as number),
};

export class PacedPaint {
  private waiting: { text: string } | null = null;
  private frame: unknown = null;
  private timer: unknown = null;
  private readyAt = -Infinity;
  private disposed = false;

  constructor(
    private readonly paint: (text: string) => void,
    private readonly clock: PaintClock = realClock,
  ) {}

  // `text` replaces whatever waits to be drawn.
  show(text: string): void {
    if (this.disposed) return;
    this.waiting = { text };
    this.schedule();
  }

  dispose(): void {
    this.disposed = true;
    this.waiting = null;
    if (this.frame !== null) this.clock.cancelFrame(this.frame);
    if (this.timer !== null) this.clock.clearTimer(this.timer);
    this.frame = null;
    this.timer = null;
  }

  private schedule(): void {
    if (this.frame !== null || this.timer !== null) return;
    const wait = this.readyAt - this.clock.now();
    if (wait > 0) {
      this.timer = this.clock.setTimer(() => {
        this.timer = null;
        this.schedule();
      }, wait);
      return;
    }
    this.frame = this.clock.nextFrame(() => {
      this.frame = null;
      this.draw();
    });
  }

  private draw(): void {
    const next = this.waiting;
    if (!next || this.disposed) return;
    this.waiting = null;
    const start = this.clock.now();
    try {
      this.paint(next.text);
    } catch (e) {
      // Thrown into the frame callback it would be lost; the next text is still drawn.
      console.error('[PacedPaint] drawing failed:', e);
    } finally {
      const end = this.clock.now();
      this.readyAt = end + (end - start) * IDLE_FACTOR;
    }
  }
}
