import { describe, expect, it } from 'vitest';
import { OutputQueue, pushScreenToScrollbackSequence } from './outputQueue';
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

function setup(batchBytes?: number) {
  const r = recorder();
  const q = new OutputQueue(r.sink, batchBytes);
  // Parses until nothing more is written.
  const settle = () => {
    for (let i = 0; i < 100 && r.pending.length > 0; i++) r.parseAll();
  };
  return { ...r, q, settle };
}

const bytes = (...b: number[]) => new Uint8Array(b);

describe('OutputQueue', () => {
  it('writes one batch at a time and joins the byte chunks that came during the write', () => {
    const t = setup();
    const acked: number[] = [];
    t.q.onOutputDone = (n) => acked.push(n);
    t.q.push(bytes(1));
    t.q.push(bytes(2, 3));
    t.q.push(bytes(4));
    expect(t.writes).toEqual([[1]]);
    t.pending.shift()!();
    // The next batch goes at the callback, not later.
    expect(t.writes).toEqual([[1], [2, 3, 4]]);
    expect(acked).toEqual([1]);
    t.settle();
    expect(acked).toEqual([1, 3]);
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

  it('stops joining at the batch size; the rest goes at the next callbacks', () => {
    const t = setup(4);
    t.q.push(bytes(0));
    for (let i = 1; i <= 6; i++) t.q.push(bytes(i, i));
    t.pending.shift()!();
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
    t.pending.shift()!();
    expect(done).toEqual([2]);
    expect(t.writes).toEqual([[1, 2], '\x1b7\n\x1b8', [3, 4, 5, 6]]);
    t.q.push(bytes(7));
    // [3, 4, 5, 6] is with xterm now and [7] waits: closing gives back all five.
    t.q.close();
    expect(done).toEqual([2, 5]);
    t.settle();
    t.q.close();
    expect(done).toEqual([2, 5]);
  });

  it('writes nothing more after close', () => {
    const t = setup();
    t.q.push(bytes(1));
    t.q.push(bytes(2));
    t.q.close();
    t.parseAll();
    t.q.push(bytes(3));
    t.settle();
    expect(t.writes).toEqual([[1]]);
  });

  it('works out a function only when its turn comes', () => {
    const t = setup();
    let screen = 'before';
    t.q.push(bytes(1));
    t.q.push(bytes(2));
    t.q.push(() => `cleared ${screen}`);
    t.q.push(bytes(3));
    t.pending.shift()!();
    screen = 'after';
    t.settle();
    expect(t.writes).toEqual([[1], [2], 'cleared after', [3]]);
  });

  it('joins into a buffer it reuses only after xterm is done with it', () => {
    const t = setup();
    t.q.push(bytes(0));
    t.q.push(bytes(1, 1));
    t.q.push(bytes(2, 2));
    t.pending.shift()!();
    // The joined batch is with xterm; new chunks must not land in it (the recorder checks at parse).
    t.q.push(bytes(3, 3));
    t.q.push(bytes(4, 4));
    t.settle();
    t.q.push(bytes(5));
    t.q.push(bytes(6));
    t.settle();
    expect(t.writes).toEqual([[0], [1, 1, 2, 2], [3, 3, 4, 4], [5], [6]]);
  });
});

describe('OutputQueue.flowing', () => {
  it('is on while output keeps arriving during writes, and off at the first write nothing came during', () => {
    const t = setup();
    const flow: boolean[] = [];
    // An echo: nothing is being written when it comes.
    t.q.push(bytes(1));
    flow.push(t.q.flowing);
    t.settle();
    // A flood: chunks arrive during every write.
    t.q.push(bytes(2));
    t.q.push(bytes(3));
    flow.push(t.q.flowing);
    t.pending.shift()!();
    t.q.push(bytes(4));
    flow.push(t.q.flowing);
    t.pending.shift()!();
    // The last chunk was written with nothing arriving during the write before it: still flowing
    // while it is parsed, since it came during that write.
    flow.push(t.q.flowing);
    t.pending.shift()!();
    // Quiet, then a key's echo.
    t.q.push(bytes(5));
    flow.push(t.q.flowing);
    t.settle();
    expect(flow).toEqual([false, true, true, true, false]);
    expect(t.writes).toEqual([[1], [2], [3], [4], [5]]);
  });
});

describe('OutputQueue.settled', () => {
  it('resolves only once everything pushed before it was parsed, and at once when closed', async () => {
    const t = setup();
    const seen: string[] = [];
    t.q.push(bytes(1));
    t.q.push(bytes(2));
    const first = t.q.settled().then(() => seen.push('first'));
    t.q.push(bytes(3));
    const later = t.q.settled().then(() => seen.push('later'));
    await Promise.resolve();
    expect(seen).toEqual([]);
    t.pending.shift()!();
    await Promise.resolve();
    expect(seen).toEqual([]);  // the second chunk is written but not parsed yet
    t.pending.shift()!();
    await first;
    expect(seen).toEqual(['first']);
    expect(t.pending).toHaveLength(1);  // the third chunk is still with xterm
    // Closed while its chunk is still with xterm: the waiter is not stranded.
    t.q.close();
    await later;
    await t.q.settled();
    expect(seen).toEqual(['first', 'later']);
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
