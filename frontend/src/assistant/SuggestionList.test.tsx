// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { SuggestionList } from './SuggestionList';

const SUGGESTIONS = [
  { replacement: 'one', replace_entire_input: false, description: 'first' },
  { replacement: 'two', replace_entire_input: true },
  { replacement: 'three', replace_entire_input: false },
];

function key(k: string, mods: Partial<KeyboardEventInit> = {}): KeyboardEvent {
  const ev = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...mods });
  act(() => {
    document.body.dispatchEvent(ev);
  });
  return ev;
}

function selected(): string | null {
  const row = screen.queryAllByRole('option').find((o) => o.getAttribute('aria-selected') === 'true');
  return row ? row.querySelector('.bq-suggestion-text')!.textContent : null;
}

afterEach(cleanup);

describe('SuggestionList', () => {
  it('shows the prefix only for insertions, and the description', () => {
    render(<SuggestionList suggestions={SUGGESTIONS} prefix="ec" message={null} visible onSelect={() => {}} onDismiss={() => {}} />);
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['econefirst', 'two', 'ecthree']);
  });

  it('ArrowRight and Shift+ArrowRight wrap; ArrowDown moves only once navigation started; Enter chooses', () => {
    const onSelect = vi.fn();
    render(<SuggestionList suggestions={SUGGESTIONS} prefix="" message={null} visible onSelect={onSelect} onDismiss={() => {}} />);
    const down = key('ArrowDown');
    expect(down.defaultPrevented).toBe(false);
    expect(selected()).toBeNull();
    const enter = key('Enter');
    expect(enter.defaultPrevented).toBe(false);
    key('ArrowRight', { shiftKey: true });
    expect(selected()).toBe('three');
    key('ArrowRight');
    expect(selected()).toBe('one');
    key('ArrowRight', { shiftKey: true });
    expect(selected()).toBe('three');
    expect(key('ArrowDown').defaultPrevented).toBe(true);
    expect(selected()).toBe('one');
    key('ArrowUp');
    expect(selected()).toBe('three');
    expect(key('Enter').defaultPrevented).toBe(true);
    expect(onSelect).toHaveBeenCalledWith(SUGGESTIONS[2]);
  });

  it('Alt+ArrowDown starts navigation; Escape dismisses; a message shows alone', () => {
    const onDismiss = vi.fn();
    const { rerender } = render(<SuggestionList suggestions={SUGGESTIONS} prefix="" message={null} visible onSelect={() => {}} onDismiss={onDismiss} />);
    key('ArrowDown', { altKey: true });
    expect(selected()).toBe('one');
    key('Escape');
    expect(onDismiss).toHaveBeenCalled();
    rerender(<SuggestionList suggestions={[]} prefix="" message="AI returned no input suggestions" visible onSelect={() => {}} onDismiss={onDismiss} />);
    expect(screen.getByText('AI returned no input suggestions')).toBeTruthy();
    rerender(<SuggestionList suggestions={[]} prefix="" message={null} visible onSelect={() => {}} onDismiss={onDismiss} />);
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(key('Escape').defaultPrevented).toBe(false);
  });
});
