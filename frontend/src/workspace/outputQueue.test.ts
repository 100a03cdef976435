import { afterEach, describe, expect, it, vi } from 'vitest';
import { nextFrame, OutputQueue, pushScreenToScrollbackSequence, type FrameScheduler } from './outputQueue';
import { searchDecorations } from './terminalLook';

// A sink that records each write and parses it only when told to, like xterm's write callback. At
// parse time it checks that the bytes it was given are still the bytes it was given: a batch must not
// be overwritten while xterm holds it.
function recorder() {
  const writes: Array<string | number[]> = [];
  const pending: Array<() => void> = [];
  const sink = (data: string | Uint8Array, parsed: () => void) => {
    const seen = typeof data === 'string' ? data : Array.from(data);
    writes.push(seen);
    pending.push(() => {
      if (typeof data !== 'string') expect(Array.from(data)).toEqual(seen);
      parsed();
    });
  };
  const parseAll = () => {
    while (pending.length) pending.shift()!();
  };
  return { writes, sink, parseAll, pending };
}

// Animation frames that come only when the test says so.
function fakeFrames() {
  let waiting: Array<() => void> = [];
  const schedule: FrameScheduler = (fn) => {
    waiting.push(fn);
    return () => {
      waiting = waiting.filter((f) => f !== fn);
    };
  };
  const fire = () => {
    const due = waiting;
    waiting = [];
    for (const fn of due) fn();
  };
  return { schedule, fire, requested: () => waiting.length > 0 };
}

function setup(batchBytes?: number) {
  const r = recorder();
  const frames = fakeFrames();
  const q = new OutputQueue(r.sink, batchBytes, frames.schedule);
  // Parses and lets frames pass until nothing more is written.
  const settle = () => {
    for (let i = 0; i < 100 && (r.pending.length > 0 || frames.requested()); i++) {
      r.parseAll();
      frames.fire();
    }
  };
  return { ...r, frames, q, settle };
}

const bytes = (...b: number[]) => new Uint8Array(b);

describe('OutputQueue', () => {
  it('writes one batch at a time and joins the byte chunks that waited meanwhile', () => {
    const t = setup();
    t.q.push(bytes(1));
    t.q.push(bytes(2, 3));
    t.q.push(bytes(4));
    expect(t.writes).toEqual([[1]]);
    t.settle();
    expect(t.writes).toEqual([[1], [2, 3, 4]]);
  });

  it('keeps text and bytes in arrival order and never joins across text', () => {
    const t = setup();
    t.q.push(bytes(1));
    t.q.push('\x1b7\n\x1b8');
    t.q.push(bytes(2));
    t.q.push(bytes(3));
    t.settle();
    expect(t.writes).toEqual([[1], '\x1b7\n\x1b8', [2, 3]]);
  });

  it('stops joining at the batch size, and a backlog above it goes on at each callback without waiting for frames', () => {
    const t = setup(4);
    t.q.push(bytes(0));
    for (let i = 1; i <= 6; i++) t.q.push(bytes(i, i));
    t.parseAll();
    t.frames.fire();
    expect(t.writes).toEqual([[0], [1, 1, 2, 2]]);
    t.pending.shift()!();
    expect(t.writes).toEqual([[0], [1, 1, 2, 2], [3, 3, 4, 4]]);
    t.pending.shift()!();
    expect(t.writes).toEqual([[0], [1, 1, 2, 2], [3, 3, 4, 4], [5, 5, 6, 6]]);
  });

  it('runs a done callback only once everything before it was parsed, and afterWrite after each batch', () => {
    const t = setup();
    const seen: string[] = [];
    t.q.afterWrite = () => seen.push('parsed');
    t.q.push('saved screen');
    t.q.whenWritten(() => seen.push('done'));
    t.q.push('later');
    expect(seen).toEqual([]);
    t.pending.shift()!();
    expect(seen).toEqual(['parsed', 'done']);
    t.settle();
    expect(t.writes).toEqual(['saved screen', 'later']);
  });

  it('reports output bytes once parsed, not text the page wrote, and on close what will never be parsed', () => {
    const t = setup();
    const done: number[] = [];
    t.q.onOutputDone = (n) => done.push(n);
    t.q.push(bytes(1, 2));
    t.q.push('\x1b7\n\x1b8');
    t.q.push(bytes(3));
    t.q.push(bytes(4, 5, 6));
    expect(done).toEqual([]);
    t.pending.shift()!();
    expect(done).toEqual([2]);
    t.frames.fire();
    t.pending.shift()!();
    expect(done).toEqual([2]);
    t.frames.fire();
    expect(t.writes).toEqual([[1, 2], '\x1b7\n\x1b8', [3, 4, 5, 6]]);
    expect(done).toEqual([2]);
    t.q.push(bytes(7));
    // [3, 4, 5, 6] is with xterm now and [7] waits: closing gives back all five.
    t.q.close();
    expect(done).toEqual([2, 5]);
    t.settle();
    t.q.close();
    expect(done).toEqual([2, 5]);
  });

  it('writes nothing more after close, and asks for no more frames', () => {
    const t = setup();
    t.q.push(bytes(1));
    t.q.push(bytes(2));
    t.q.close();
    t.parseAll();
    t.q.push(bytes(3));
    expect(t.frames.requested()).toBe(false);
    t.settle();
    expect(t.writes).toEqual([[1]]);
  });
});

describe('OutputQueue while output flows', () => {
  it('gives xterm one write per frame: the chunks that came during a write go together in the next frame', () => {
    const t = setup();
    const acked: number[] = [];
    t.q.onOutputDone = (n) => acked.push(n);
    t.q.push(bytes(1));
    for (let i = 2; i <= 9; i++) t.q.push(bytes(i));
    t.parseAll();
    // Parsed, but the frame that ends the first write's turn has not come: nothing more yet.
    expect(t.writes).toEqual([[1]]);
    expect(acked).toEqual([1]);
    t.frames.fire();
    expect(t.writes).toEqual([[1], [2, 3, 4, 5, 6, 7, 8, 9]]);
    // The batch is acknowledged only once xterm has parsed it.
    expect(acked).toEqual([1]);
    t.q.push(bytes(10));
    t.parseAll();
    expect(acked).toEqual([1, 8]);
    // Arrived during the write, or after it within the same frame: both wait for the next frame.
    t.q.push(bytes(11));
    expect(t.writes).toHaveLength(2);
    t.frames.fire();
    expect(t.writes).toEqual([[1], [2, 3, 4, 5, 6, 7, 8, 9], [10, 11]]);
  });

  it('lets the waiting chunks go at the callback when a frame passed during the write', () => {
    const t = setup();
    t.q.push(bytes(1));
    t.q.push(bytes(2));
    t.frames.fire();
    expect(t.writes).toEqual([[1]]);
    t.parseAll();
    expect(t.writes).toEqual([[1], [2]]);
    // That write used the new frame's turn.
    t.q.push(bytes(3));
    t.parseAll();
    expect(t.writes).toEqual([[1], [2]]);
    t.frames.fire();
    expect(t.writes).toEqual([[1], [2], [3]]);
  });

  it('writes an echo at once: chunks one at a time never wait for a frame, nor after a frame with nothing to write', () => {
    const t = setup();
    const done: string[] = [];
    for (const key of [1, 2, 3]) {
      t.q.push(bytes(key));
      t.q.whenWritten(() => done.push(`echo ${key}`));
      expect(t.writes.at(-1)).toEqual([key]);
      t.parseAll();
      expect(done.at(-1)).toBe(`echo ${key}`);
    }
    // A flood, then quiet: one frame with nothing to write ends the flow.
    t.q.push(bytes(4));
    t.q.push(bytes(5));
    t.parseAll();
    t.frames.fire();
    t.parseAll();
    t.frames.fire();
    t.q.push(bytes(6));
    expect(t.writes).toEqual([[1], [2], [3], [4], [5], [6]]);
  });

  it('stops holding echoes back one frame after output stopped coming in during writes', () => {
    const t = setup();
    // An echo in two pieces, the second during the first one's write: output flows for a moment.
    t.q.push(bytes(1));
    t.q.push(bytes(2));
    t.parseAll();
    t.frames.fire();
    t.parseAll();
    // Typing goes on, each key once the last echo was parsed, frames coming between the keys.
    t.q.push(bytes(3));
    t.frames.fire();
    t.parseAll();
    for (const key of [4, 5, 6]) {
      t.q.push(bytes(key));
      expect(t.writes.at(-1)).toEqual([key]);
      t.parseAll();
      if (key === 5) t.frames.fire();
    }
    expect(t.writes).toEqual([[1], [2], [3], [4], [5], [6]]);
  });

  it('works out a function only when its turn comes, after a frame while output flows', () => {
    const t = setup();
    let screen = 'before';
    t.q.push(bytes(1));
    t.q.push(bytes(2));
    t.q.push(() => `cleared ${screen}`);
    t.q.push(bytes(3));
    t.parseAll();
    screen = 'after';
    t.settle();
    expect(t.writes).toEqual([[1], [2], 'cleared after', [3]]);
  });

  it('joins into a buffer it reuses only after xterm is done with it', () => {
    const t = setup();
    t.q.push(bytes(0));
    t.q.push(bytes(1, 1));
    t.q.push(bytes(2, 2));
    t.parseAll();
    t.frames.fire();
    // The joined batch is with xterm; new chunks must not land in it.
    t.q.push(bytes(3, 3));
    t.q.push(bytes(4, 4));
    t.frames.fire();
    t.parseAll();
    t.frames.fire();
    t.q.push(bytes(5));
    t.q.push(bytes(6));
    t.settle();
    expect(t.writes).toEqual([[0], [1, 1, 2, 2], [3, 3, 4, 4], [5], [6]]);
  });
});

describe('nextFrame', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('runs at the animation frame, once, and a page that draws no frames still gets its turn by timer', () => {
    vi.useFakeTimers();
    const frames: Array<() => void> = [];
    vi.stubGlobal('requestAnimationFrame', (fn: () => void) => frames.push(fn));
    vi.stubGlobal('cancelAnimationFrame', () => {});
    const ran: string[] = [];
    nextFrame(() => ran.push('drawn'));
    frames.forEach((f) => f());
    vi.advanceTimersByTime(1000);
    expect(ran).toEqual(['drawn']);

    nextFrame(() => ran.push('hidden'));
    vi.advanceTimersByTime(1000);
    expect(ran).toEqual(['drawn', 'hidden']);

    const cancel = nextFrame(() => ran.push('withdrawn'));
    cancel();
    frames.forEach((f) => f());
    vi.advanceTimersByTime(1000);
    expect(ran).toEqual(['drawn', 'hidden']);
  });
});

describe('pushScreenToScrollbackSequence', () => {
  it.each([
    ['three rows in use of 24', 24, 3, '\x1b7\x1b[24;1H\n\n\n\x1b8'],
    ['a full screen', 2, 2, '\x1b7\x1b[2;1H\n\n\x1b8'],
    ['nothing on the screen', 24, 0, ''],
    ['more rows in use than the screen has', 2, 5, '\x1b7\x1b[2;1H\n\n\x1b8'],
  ])('%s', (_n, rows, used, want) => {
    expect(pushScreenToScrollbackSequence(rows, used)).toBe(want);
  });
});

describe('OutputQueue with a function', () => {
  it('calls it only when everything before it was parsed, and writes its text in order', () => {
    const t = setup();
    let parsedFirst = false;
    t.q.push('\x1b[H');
    t.q.push(() => (parsedFirst ? 'after' : 'too early'));
    t.q.push(bytes(1));
    parsedFirst = true;
    t.settle();
    expect(t.writes).toEqual(['\x1b[H', 'after', [1]]);
  });

  it('writes nothing for a function whose text is empty', () => {
    const t = setup();
    t.q.push(() => '');
    t.q.push(bytes(1));
    t.settle();
    expect(t.writes).toEqual([[1]]);
  });
});

describe('searchDecorations', () => {
  it('uses the background for matches and the hit colour for the active one, widening short colours', () => {
    expect(searchDecorations({ fontSize: 1, fontFamily: '', scrollback: 1, background: '#123', foreground: '#fff', hit: '#abcdef' })).toEqual({
      matchBackground: '#112233',
      matchBorder: '#abcdef',
      matchOverviewRuler: '#112233',
      activeMatchBackground: '#abcdef',
      activeMatchBorder: '#abcdef',
      activeMatchColorOverviewRuler: '#abcdef',
    });
    expect(searchDecorations({ fontSize: 1, fontFamily: '', scrollback: 1, background: 'red', foreground: '', hit: 'rgb(1,2,3)' }).matchBackground).toBe('#1e1e1e');
  });
});
