// @vitest-environment jsdom
import { Terminal } from '@xterm/xterm';
import { describe, expect, it } from 'vitest';
import { FLOOD_FRAME_MS, paceRendering, renderServiceOf, type PacingClock, type RenderServiceLike } from './renderPacing';

// A render service that records what reaches the renderer, and a clock the test moves.
function setup() {
  const drawn: Array<[number, number]> = [];
  const refreshed: Array<[number, number]> = [];
  const selections: Array<[unknown, unknown]> = [];
  const service: RenderServiceLike = {
    _renderRows: (start, end) => drawn.push([start, end]),
    refreshRows: (start, end) => refreshed.push([start, end]),
    handleSelectionChanged: (start, end) => selections.push([start, end]),
  };
  let now = 1000;
  let timers: Array<{ at: number; fn: () => void; id: number }> = [];
  let nextId = 1;
  const clock: PacingClock = {
    now: () => now,
    setTimer: (fn, ms) => {
      const id = nextId++;
      timers.push({ at: now + ms, fn, id });
      return id;
    },
    clearTimer: (id) => {
      timers = timers.filter((t) => t.id !== id);
    },
  };
  const advance = (ms: number) => {
    now += ms;
    const due = timers.filter((t) => t.at <= now);
    timers = timers.filter((t) => t.at > now);
    for (const t of due) t.fn();
  };
  let flooding = false;
  const stop = paceRendering(service, () => flooding, clock);
  return {
    service,
    drawn,
    refreshed,
    selections,
    advance,
    stop,
    timersPending: () => timers.length,
    flood: (on: boolean) => (flooding = on),
  };
}

describe('paceRendering', () => {
  it('draws every frame at once while no output floods in', () => {
    const t = setup();
    for (let i = 0; i < 5; i++) {
      t.service._renderRows(i, i);
      t.advance(16);
    }
    expect(t.drawn).toEqual([[0, 0], [1, 1], [2, 2], [3, 3], [4, 4]]);
    expect(t.timersPending()).toBe(0);
  });

  it('during a flood draws at most once per interval, the rows that changed meanwhile together', () => {
    const t = setup();
    t.flood(true);
    t.service._renderRows(0, 23);
    t.advance(16);
    t.service._renderRows(5, 10);
    t.advance(16);
    t.service._renderRows(2, 7);
    t.service._renderRows(20, 23);
    expect(t.drawn).toEqual([[0, 23]]);
    // The interval ends: the held rows go back through xterm's scheduling, once.
    t.advance(FLOOD_FRAME_MS);
    expect(t.refreshed).toEqual([[2, 23]]);
    // xterm's next frame draws them.
    t.service._renderRows(2, 23);
    expect(t.drawn).toEqual([[0, 23], [2, 23]]);
    t.advance(10);
    t.service._renderRows(0, 0);
    expect(t.drawn).toHaveLength(2);
  });

  it('draws held rows at once, with the new ones, when the flood ends before the interval does', () => {
    const t = setup();
    t.flood(true);
    t.service._renderRows(0, 23);
    t.advance(10);
    t.service._renderRows(3, 4);
    t.flood(false);
    t.advance(5);
    t.service._renderRows(23, 23);  // a key's echo on the prompt line
    expect(t.drawn).toEqual([[0, 23], [3, 23]]);
    t.advance(FLOOD_FRAME_MS);
    expect(t.refreshed).toEqual([]);
  });

  it('skips selection redraws while there was no selection and still is none, and passes every other one', () => {
    const t = setup();
    const none = [undefined, undefined] as const;
    const some = [[0, 1], [5, 1]] as const;
    const calls: Array<readonly [unknown, unknown]> = [none, none, some, some, none, none, some];
    for (const [start, end] of calls) t.service.handleSelectionChanged(start, end, false);
    expect(t.selections).toEqual([some, some, none, some]);
  });

  it('hands everything straight to xterm again once taken off, and forgets held rows', () => {
    const t = setup();
    t.flood(true);
    t.service._renderRows(0, 23);
    t.service._renderRows(1, 1);
    t.stop();
    t.advance(FLOOD_FRAME_MS * 2);
    expect(t.refreshed).toEqual([]);
    t.service._renderRows(2, 2);
    t.service.handleSelectionChanged(undefined, undefined, false);
    expect(t.drawn).toEqual([[0, 23], [2, 2]]);
    expect(t.selections).toEqual([[undefined, undefined]]);
  });
});

describe('renderServiceOf', () => {
  const fn = () => {};
  it.each([
    ['no terminal internals', {}, false],
    ['a render service without the members used', { _core: { _renderService: { refreshRows: fn } } }, false],
    ['the members used', { _core: { _renderService: { _renderRows: fn, refreshRows: fn, handleSelectionChanged: fn } } }, true],
  ])('%s', (_name, term, found) => {
    expect(renderServiceOf(term) !== null).toBe(found);
  });
});

describe('the installed xterm', () => {
  it('has the render service members the pacing hooks into', () => {
    // jsdom lacks what xterm asks of the window for pixel ratios; nothing here depends on the answer.
    const noMedia = { matches: false, addListener() {}, removeListener() {}, addEventListener() {}, removeEventListener() {} };
    window.matchMedia = (() => noMedia) as unknown as typeof window.matchMedia;
    const host = document.createElement('div');
    document.body.appendChild(host);
    const term = new Terminal();
    term.open(host);
    expect(renderServiceOf(term)).not.toBeNull();
    term.dispose();
  });
});
