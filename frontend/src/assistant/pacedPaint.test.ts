import { describe, expect, it, vi } from 'vitest';
import { IDLE_FACTOR, PacedPaint, type PaintClock } from './pacedPaint';

// A clock the test moves by hand: frames come when the test says, each drawing costs what it says.
function fakeClock() {
  let now = 0;
  let frames: Array<{ fn: () => void; live: boolean }> = [];
  let timers: Array<{ at: number; fn: () => void; live: boolean }> = [];
  const clock: PaintClock = {
    now: () => now,
    setTimer: (fn, ms) => {
      const t = { at: now + ms, fn, live: true };
      timers.push(t);
      return t;
    },
    clearTimer: (h) => void ((h as { live: boolean }).live = false),
    nextFrame: (fn) => {
      const f = { fn, live: true };
      frames.push(f);
      return f;
    },
    cancelFrame: (h) => void ((h as { live: boolean }).live = false),
  };
  return {
    clock,
    advance(ms: number) {
      now += ms;
      const due = timers.filter((t) => t.live && t.at <= now);
      timers = timers.filter((t) => !due.includes(t));
      for (const t of due) t.fn();
    },
    frame() {
      const due = frames.filter((f) => f.live);
      frames = [];
      for (const f of due) f.fn();
    },
    spend(ms: number) {
      now += ms;
    },
    pendingFrames: () => frames.filter((f) => f.live).length,
  };
}

function paced(costMs: number) {
  const c = fakeClock();
  const drawn: string[] = [];
  const p = new PacedPaint((t) => {
    drawn.push(t);
    c.spend(costMs);
  }, c.clock);
  return { c, p, drawn };
}

describe('PacedPaint', () => {
  it('a drawing that throws is reported, and the next text is drawn', () => {
    const c = fakeClock();
    const drawn: string[] = [];
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const p = new PacedPaint((t) => {
      if (t === 'bad') throw new Error('Maximum call stack size exceeded');
      drawn.push(t);
    }, c.clock);
    p.show('bad');
    expect(() => c.frame()).not.toThrow();
    expect(error).toHaveBeenCalledWith('[PacedPaint] drawing failed:', expect.any(Error));
    p.show('good');
    c.frame();
    expect(drawn).toEqual(['good']);
    error.mockRestore();
  });

  it('draws only the latest text, once per frame', () => {
    const { c, p, drawn } = paced(0);
    for (let i = 1; i <= 1000; i++) p.show('x'.repeat(i));
    expect(drawn).toEqual([]);
    c.frame();
    expect(drawn).toEqual(['x'.repeat(1000)]);
    c.frame();
    expect(drawn).toHaveLength(1);
    p.show('y');
    c.frame();
    expect(drawn.at(-1)).toBe('y');
  });

  it.each([1, 40, 400])('after a drawing of %i ms the next waits until the page had %i times as long', (cost) => {
    const { c, p, drawn } = paced(cost);
    p.show('a');
    c.frame();
    p.show('b');
    c.advance(cost * IDLE_FACTOR - 1);
    expect(c.pendingFrames()).toBe(0);
    c.frame();
    expect(drawn).toEqual(['a']);
    c.advance(1);
    expect(c.pendingFrames()).toBe(1);
    p.show('c');
    c.frame();
    expect(drawn).toEqual(['a', 'c']);
  });

  it('a stream that never pauses spends at most a fixed share of the time drawing, and ends with its last text', () => {
    const c = fakeClock();
    let spent = 0;
    const drawn: string[] = [];
    // Each drawing costs a millisecond per thousand characters, like markdown does.
    const p = new PacedPaint((t) => {
      drawn.push(t);
      const cost = t.length / 1000;
      spent += cost;
      c.spend(cost);
    }, c.clock);
    let text = '';
    for (let ms = 0; ms < 20_000; ms += 16) {
      text += 'x'.repeat(1000); // a thousand characters every frame, 1.25 MB in all
      p.show(text);
      c.frame();
      c.advance(16);
    }
    for (let i = 0; i < 1000 && drawn.at(-1) !== text; i++) {
      c.advance(16);
      c.frame();
    }
    expect(drawn.at(-1)).toBe(text);
    expect(spent / c.clock.now()).toBeLessThanOrEqual(1 / (1 + IDLE_FACTOR) + 0.05);
  });

  it('draws nothing once disposed', () => {
    const { c, p, drawn } = paced(5);
    p.show('a');
    p.dispose();
    c.frame();
    c.advance(1000);
    p.show('b');
    c.frame();
    expect(drawn).toEqual([]);
  });
});
