import { describe, expect, it } from 'vitest';
import { OutputQueue, pushScreenToScrollbackSequence } from './outputQueue';
import { searchDecorations } from './terminalLook';

// A sink that records each write and parses it only when told to, like xterm's write callback.
function recorder() {
  const writes: Array<string | number[]> = [];
  const pending: Array<() => void> = [];
  const sink = (data: string | Uint8Array, parsed: () => void) => {
    writes.push(typeof data === 'string' ? data : Array.from(data));
    pending.push(parsed);
  };
  const parseAll = () => {
    while (pending.length) pending.shift()!();
  };
  return { writes, sink, parseAll, pending };
}

const bytes = (...b: number[]) => new Uint8Array(b);

describe('OutputQueue', () => {
  it('writes one batch at a time and joins the byte chunks that waited meanwhile', () => {
    const r = recorder();
    const q = new OutputQueue(r.sink);
    q.push(bytes(1));
    q.push(bytes(2, 3));
    q.push(bytes(4));
    expect(r.writes).toEqual([[1]]);
    r.pending.shift()!();
    expect(r.writes).toEqual([[1], [2, 3, 4]]);
  });

  it('keeps text and bytes in arrival order and never joins across text', () => {
    const r = recorder();
    const q = new OutputQueue(r.sink);
    q.push(bytes(1));
    q.push('\x1b7\n\x1b8');
    q.push(bytes(2));
    q.push(bytes(3));
    r.parseAll();
    r.parseAll();
    r.parseAll();
    expect(r.writes).toEqual([[1], '\x1b7\n\x1b8', [2, 3]]);
  });

  it('stops joining at the batch size', () => {
    const r = recorder();
    const q = new OutputQueue(r.sink, 4);
    q.push(bytes(0));
    for (let i = 1; i <= 6; i++) q.push(bytes(i, i));
    for (let i = 0; i < 4; i++) r.parseAll();
    expect(r.writes).toEqual([[0], [1, 1, 2, 2], [3, 3, 4, 4], [5, 5, 6, 6]]);
  });

  it('runs a done callback only once everything before it was parsed, and afterWrite after each batch', () => {
    const r = recorder();
    const q = new OutputQueue(r.sink);
    const seen: string[] = [];
    q.afterWrite = () => seen.push('parsed');
    q.push('saved screen');
    q.whenWritten(() => seen.push('done'));
    q.push('later');
    expect(seen).toEqual([]);
    r.pending.shift()!();
    expect(seen).toEqual(['parsed', 'done']);
    expect(r.writes).toEqual(['saved screen', 'later']);
  });

  it('reports output bytes once parsed, not text the page wrote, and on close what will never be parsed', () => {
    const r = recorder();
    const q = new OutputQueue(r.sink);
    const done: number[] = [];
    q.onOutputDone = (n) => done.push(n);
    q.push(bytes(1, 2));
    q.push('\x1b7\n\x1b8');
    q.push(bytes(3));
    q.push(bytes(4, 5, 6));
    expect(done).toEqual([]);
    r.pending.shift()!();
    expect(done).toEqual([2]);
    r.pending.shift()!();
    expect(done).toEqual([2]);
    q.push(bytes(7));
    // [3, 4, 5, 6] is with xterm now and [7] waits: closing gives back all five.
    q.close();
    expect(done).toEqual([2, 5]);
    r.parseAll();
    q.close();
    expect(done).toEqual([2, 5]);
  });

  it('writes nothing more after close', () => {
    const r = recorder();
    const q = new OutputQueue(r.sink);
    q.push(bytes(1));
    q.push(bytes(2));
    q.close();
    r.parseAll();
    q.push(bytes(3));
    expect(r.writes).toEqual([[1]]);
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
    const r = recorder();
    const q = new OutputQueue(r.sink);
    let parsedFirst = false;
    q.push('\x1b[H');
    q.push(() => (parsedFirst ? 'after' : 'too early'));
    q.push(bytes(1));
    parsedFirst = true;
    r.parseAll();
    r.parseAll();
    r.parseAll();
    expect(r.writes).toEqual(['\x1b[H', 'after', [1]]);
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
