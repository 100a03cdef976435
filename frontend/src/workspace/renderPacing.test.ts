// @vitest-environment jsdom
import { Terminal } from '@xterm/xterm';
import { describe, expect, it } from 'vitest';
import { FLOOD_FRAME_MS, internalsOf, paceRendering, type PacingClock, type TerminalInternals } from './renderPacing';

// xterm's internals as far as the pacing uses them, recording what reaches xterm, and a clock the
// test moves.
function setup() {
  const seen: string[] = [];
  let selected = false;
  const internals: TerminalInternals = {
    renderService: {
      refreshRows: (start, end) => seen.push(`rows ${start}-${end}`),
      addRefreshCallback: (fn) => {
        seen.push('callback');
        fn(0);
        return 7;
      },
      handleSelectionChanged: (start) => seen.push(start === undefined ? 'selection none' : 'selection drawn'),
    },
    selectionService: {
      get hasSelection() {
        return selected;
      },
      refresh: () => seen.push('selection refresh'),
    },
    core: { _syncTextArea: () => seen.push('text area') },
  };
  let now = 1000;
  let timers: Array<{ at: number; fn: () => void; id: number }> = [];
  let frameWaiters: Array<() => void> = [];
  let nextId = 1;
  const clock: PacingClock = {
    afterNextFrame: (fn) => void frameWaiters.push(fn),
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
  // Time passes in frames: a frame is drawn whenever the clock moves.
  const advance = (ms: number) => {
    frameWaiters.splice(0).forEach((fn) => fn());
    now += ms;
    const due = timers.filter((t) => t.at <= now);
    timers = timers.filter((t) => t.at > now);
    for (const t of due) t.fn();
  };
  let flooding = false;
  const stop = paceRendering(internals, () => flooding, clock);
  const take = () => seen.splice(0);
  return {
    ...internals,
    take,
    advance,
    stop,
    timersPending: () => timers.length,
    drawFrame: () => frameWaiters.splice(0).forEach((fn) => fn()),
    flood: (on: boolean) => (flooding = on),
    select: (on: boolean) => (selected = on),
  };
}

describe('paceRendering', () => {
  it('passes everything at once while no output floods in', () => {
    const t = setup();
    for (let i = 0; i < 3; i++) {
      t.renderService.refreshRows(i, i);
      t.core._syncTextArea();
      t.renderService.addRefreshCallback(() => {});
      t.advance(16);
    }
    expect(t.take()).toEqual(['rows 0-0', 'text area', 'callback', 'rows 1-1', 'text area', 'callback', 'rows 2-2', 'text area', 'callback']);
    expect(t.timersPending()).toBe(0);
  });

  it('during a flood lets one update through per interval and the rest together at its end', () => {
    const t = setup();
    t.flood(true);
    t.renderService.refreshRows(0, 23);
    expect(t.take()).toEqual(['rows 0-23']);
    t.advance(16);
    t.renderService.refreshRows(5, 10);
    t.core._syncTextArea();
    t.renderService.addRefreshCallback(() => {});
    t.advance(16);
    t.renderService.refreshRows(2, 7);
    t.core._syncTextArea();
    t.renderService.refreshRows(20, 23);
    const id = t.renderService.addRefreshCallback(() => {});
    // Held: the caller gets an id it can test, and nothing reached xterm.
    expect(id).toBeTruthy();
    expect(t.take()).toEqual([]);
    t.advance(FLOOD_FRAME_MS);
    expect(t.take()).toEqual(['text area', 'rows 2-23', 'callback', 'callback']);
    // The next interval starts where that one ended.
    t.advance(10);
    t.renderService.refreshRows(0, 0);
    expect(t.take()).toEqual([]);
    t.advance(FLOOD_FRAME_MS);
    expect(t.take()).toEqual(['rows 0-0']);
  });

  it('during a flood passes what comes before the frame of the update that passed is drawn', () => {
    const t = setup();
    t.flood(true);
    t.renderService.refreshRows(0, 0);
    t.renderService.refreshRows(0, 1);
    t.core._syncTextArea();
    expect(t.take()).toEqual(['rows 0-0', 'rows 0-1', 'text area']);
    t.drawFrame();
    t.renderService.refreshRows(1, 1);
    expect(t.take()).toEqual([]);
    t.advance(FLOOD_FRAME_MS);
    expect(t.take()).toEqual(['rows 1-1']);
  });

  it('lets everything held go at once, before the new update, when the flood ends early', () => {
    const t = setup();
    t.flood(true);
    t.renderService.refreshRows(0, 23);
    t.advance(10);
    t.renderService.refreshRows(3, 4);
    t.core._syncTextArea();
    t.take();
    t.flood(false);
    t.advance(5);
    t.renderService.refreshRows(23, 23);  // a key's echo on the prompt line
    expect(t.take()).toEqual(['text area', 'rows 3-4', 'rows 23-23']);
    t.advance(FLOOD_FRAME_MS);
    expect(t.take()).toEqual([]);
  });

  it('skips selection work while there was no selection and still is none, and passes every other one', () => {
    const t = setup();
    const none = [undefined, undefined] as const;
    const some = [[0, 1], [5, 1]] as const;
    const calls: Array<readonly [unknown, unknown]> = [none, none, some, some, none, none, some];
    for (const [start, end] of calls) t.renderService.handleSelectionChanged(start, end, false);
    expect(t.take()).toEqual(['selection drawn', 'selection drawn', 'selection none', 'selection drawn']);

    // A refresh asks xterm to draw the selection: needless without one, needed to take one away.
    t.renderService.handleSelectionChanged(...none, false);
    t.take();
    t.selectionService.refresh();
    t.select(true);
    t.selectionService.refresh();
    t.renderService.handleSelectionChanged(...some, false);
    t.select(false);
    t.selectionService.refresh();
    expect(t.take()).toEqual(['selection refresh', 'selection drawn', 'selection refresh']);
  });

  it('hands everything straight to xterm again once taken off, and forgets what it held', () => {
    const t = setup();
    t.flood(true);
    t.renderService.refreshRows(0, 23);
    t.drawFrame();
    t.renderService.refreshRows(1, 1);
    t.stop();
    t.advance(FLOOD_FRAME_MS * 2);
    t.renderService.refreshRows(2, 2);
    t.renderService.handleSelectionChanged(undefined, undefined, false);
    t.selectionService.refresh();
    expect(t.take()).toEqual(['rows 0-23', 'rows 2-2', 'selection none', 'selection refresh']);
  });
});

describe('internalsOf', () => {
  const fn = () => {};
  const whole = () => ({
    _core: {
      _renderService: { refreshRows: fn, addRefreshCallback: fn, handleSelectionChanged: fn },
      _selectionService: { hasSelection: false, refresh: fn },
      _syncTextArea: fn,
    },
  });
  it.each([
    ['no terminal internals', {}, false],
    ['a render service without a member used', (() => { const t = whole(); delete (t._core._renderService as Partial<typeof t._core._renderService>).addRefreshCallback; return t; })(), false],
    ['no selection service', (() => { const t = whole(); delete (t._core as Partial<typeof t._core>)._selectionService; return t; })(), false],
    ['no input box sync', (() => { const t = whole(); delete (t._core as Partial<typeof t._core>)._syncTextArea; return t; })(), false],
    ['every member used', whole(), true],
  ])('%s', (_name, term, found) => {
    expect(internalsOf(term) !== null).toBe(found);
  });

  it('finds them in the installed xterm', () => {
    // jsdom lacks what xterm asks of the window for pixel ratios; nothing here depends on the answer.
    const noMedia = { matches: false, addListener() {}, removeListener() {}, addEventListener() {}, removeEventListener() {} };
    window.matchMedia = (() => noMedia) as unknown as typeof window.matchMedia;
    const host = document.createElement('div');
    document.body.appendChild(host);
    const term = new Terminal();
    term.open(host);
    expect(internalsOf(term)).not.toBeNull();
    term.dispose();
  });
});
