// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { returnFocusHome, setFocusHome } from './focusHome';

let homeCalls: number;
let undo: () => void;
beforeEach(() => {
  vi.useFakeTimers();
  homeCalls = 0;
  undo = setFocusHome(() => homeCalls++);
});
afterEach(() => {
  undo();
  document.body.innerHTML = '';
  vi.useRealTimers();
});

function focused(html: string): void {
  document.body.innerHTML = html;
  document.querySelector<HTMLElement>('[data-focus]')?.focus();
}

describe('focus home', () => {
  it.each([
    ['nothing has the focus', '', false, 1],
    ['a field took the focus', '<input data-focus>', false, 0],
    ['a press on the workspace, a field focused', '<input data-focus>', true, 1],
    ['another dialog is open', '<div aria-modal="true"><input data-focus></div>', true, 0],
  ])('when %s', (_name, html, always, expected) => {
    focused(html);
    returnFocusHome(always);
    expect(homeCalls).toBe(0); // only after the closing element has gone
    vi.runAllTimers();
    expect(homeCalls).toBe(expected);
  });

  it('a withdrawn home is not called', () => {
    undo();
    returnFocusHome(true);
    vi.runAllTimers();
    expect(homeCalls).toBe(0);
  });
});
