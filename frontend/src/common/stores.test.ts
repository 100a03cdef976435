import { describe, expect, it, vi } from 'vitest';
import { CellStore } from './cellStore';
import { DisposableStore } from './disposables';
import { Emitter } from './emitter';
import { StateCell } from './stateCell';

describe('Emitter', () => {
  it('passes the arguments to every listener until it is removed', () => {
    const e = new Emitter<[number, string]>();
    const heard: string[] = [];
    const off = e.on((n, s) => heard.push(`a${n}${s}`));
    e.on((n, s) => heard.push(`b${n}${s}`));
    e.emit(1, 'x');
    off();
    off(); // a second removal changes nothing
    e.emit(2, 'y');
    expect(heard).toEqual(['a1x', 'b1x', 'b2y']);
    expect(e.size).toBe(1);
  });

  it('calls the listeners present when the emission started, whatever they add or remove', () => {
    const e = new Emitter();
    const heard: string[] = [];
    let offB: () => void = () => {};
    e.on(() => {
      heard.push('a');
      offB();
      e.on(() => heard.push('late'));
    });
    offB = e.on(() => heard.push('b'));
    e.emit();
    expect(heard).toEqual(['a', 'b']);
    heard.length = 0;
    e.emit();
    expect(heard).toEqual(['a', 'late']);
  });

  it('still calls the other listeners when one throws, and logs the failure', () => {
    const e = new Emitter<[string]>();
    const heard: string[] = [];
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    try {
      e.on(() => {
        throw new Error('broken listener');
      });
      e.on((s) => heard.push(s));
      expect(() => e.emit('key')).not.toThrow();
      expect(heard).toEqual(['key']);
      expect(logged).toHaveBeenCalledTimes(1);
      expect(String(logged.mock.calls[0])).toContain('broken listener');
    } finally {
      logged.mockRestore();
    }
  });

  it('keeps one registration of a listener added twice', () => {
    const e = new Emitter();
    const fn = vi.fn();
    e.on(fn);
    e.on(fn);
    e.emit();
    expect(fn).toHaveBeenCalledTimes(1);
  });
});

describe('StateCell', () => {
  interface Rec {
    a: number;
    list: readonly number[];
  }

  it.each([
    ['a changed field', { a: 2 }, true],
    ['a new array, even with the same items', { list: [1] }, true],
    ['the same value', { a: 1 }, false],
    ['no field', {}, false],
  ])('a patch with %s notifies: %s', (_name, patch: Partial<Rec>, notifies) => {
    const list = [1];
    const cell = new StateCell<Rec>({ a: 1, list });
    const before = cell.get();
    const fn = vi.fn();
    cell.subscribe(fn);
    cell.set(patch);
    expect(fn).toHaveBeenCalledTimes(notifies ? 1 : 0);
    // A snapshot is replaced, never changed in place.
    expect(cell.get() === before).toBe(!notifies);
    expect(before).toEqual({ a: 1, list });
    expect(cell.get()).toEqual({ a: 1, list, ...patch });
  });

  it('replaces a whole value, including null, and notifies only on a different one', () => {
    const cell = new StateCell<{ name: string } | null>(null);
    const seen: Array<{ name: string } | null> = [];
    cell.subscribe(() => seen.push(cell.get()));
    const v = { name: 'x' };
    cell.replace(v);
    cell.replace(v);
    cell.replace(null);
    expect(seen).toEqual([v, null]);
  });

  it('has the new value in place when a listener runs, and stops after unsubscribe', () => {
    const cell = new StateCell({ n: 0 });
    const seen: number[] = [];
    const off = cell.subscribe(() => seen.push(cell.get().n));
    cell.set({ n: 1 });
    off();
    cell.set({ n: 2 });
    expect(seen).toEqual([1]);
  });
});

describe('DisposableStore', () => {
  it('undoes functions and disposables once, newest first', () => {
    const store = new DisposableStore();
    const order: string[] = [];
    store.add(() => order.push('first'));
    store.add({ dispose: () => order.push('second') });
    store.add(() => order.push('third'));
    store.dispose();
    store.dispose();
    expect(order).toEqual(['third', 'second', 'first']);
    expect(store.isDisposed).toBe(true);
  });

  it('undoes at once what is added after it was disposed', () => {
    const store = new DisposableStore();
    store.dispose();
    const undo = vi.fn();
    store.add(undo);
    expect(undo).toHaveBeenCalledTimes(1);
    store.dispose();
    expect(undo).toHaveBeenCalledTimes(1);
  });

  it('runs every undo when one throws, then throws the first error', () => {
    const store = new DisposableStore();
    const ran: string[] = [];
    store.add(() => ran.push('a'));
    store.add(() => {
      throw new Error('b failed');
    });
    store.add(() => {
      throw new Error('c failed');
    });
    expect(() => store.dispose()).toThrow('c failed');
    expect(ran).toEqual(['a']);
  });
});

describe('CellStore', () => {
  class Counter extends CellStore<{ n: number; label: string }> {
    constructor() {
      super({ n: 0, label: 'a' });
    }
    bump(): void {
      this.set({ n: this.state.n + 1 });
    }
    relabel(label: string): void {
      this.set({ label });
    }
    reset(): void {
      this.replace({ n: 0, label: 'a' });
    }
  }

  it('hands readers the snapshot its flows replace, and stays quiet when nothing changed', () => {
    const c = new Counter();
    const seen: Array<{ n: number; label: string }> = [];
    const off = c.subscribe(() => seen.push(c.get()));
    c.bump();
    c.relabel('a');
    c.relabel('b');
    c.reset();
    off();
    c.bump();
    expect(seen).toEqual([{ n: 1, label: 'a' }, { n: 1, label: 'b' }, { n: 0, label: 'a' }]);
    expect(c.get()).toEqual({ n: 1, label: 'a' });
  });
});
