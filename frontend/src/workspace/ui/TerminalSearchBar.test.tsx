// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { initI18n } from '../../i18n';
import { CLOSED_SEARCH } from '../store';
import { TerminalSearchBar } from './TerminalSearchBar';

beforeAll(() => {
  initI18n('en');
});
afterEach(cleanup);

function open(query = 'abc', result: { resultIndex: number; resultCount: number } | null = null) {
  const p = { onChange: vi.fn(), onNext: vi.fn(), onPrevious: vi.fn(), onToggle: vi.fn(), onClose: vi.fn() };
  render(<TerminalSearchBar search={{ ...CLOSED_SEARCH, open: true, query, result }} {...p} />);
  return { p, input: screen.getByTestId('search-input') as HTMLInputElement };
}

describe('TerminalSearchBar', () => {
  it('takes the focus, and its keys stay in the bar', () => {
    const outside = vi.fn();
    document.addEventListener('keydown', outside);
    const { p, input } = open();
    expect(document.activeElement).toBe(input);
    fireEvent.keyDown(input, { key: 'Enter' });
    fireEvent.keyDown(input, { key: 'Enter', shiftKey: true });
    fireEvent.keyDown(input, { key: 'c', altKey: true });
    fireEvent.keyDown(input, { key: 'r', altKey: true });
    fireEvent.keyDown(input, { key: 'x' });
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(p.onNext).toHaveBeenCalledTimes(1);
    expect(p.onPrevious).toHaveBeenCalledTimes(1);
    expect(p.onToggle.mock.calls).toEqual([['caseSensitive'], ['regex']]);
    expect(p.onClose).toHaveBeenCalledTimes(1);
    expect(outside).not.toHaveBeenCalled();
    document.removeEventListener('keydown', outside);
  });

  it('marks the input and says so when nothing matches', () => {
    const { input } = open('zzz', { resultIndex: -1, resultCount: 0 });
    expect(input.className).toContain('no-results');
    expect(screen.getByTestId('search-count').textContent).toBe('No results');
  });

  it('hands every edit of the query on', () => {
    const { p, input } = open('');
    fireEvent.change(input, { target: { value: 'ne' } });
    expect(p.onChange).toHaveBeenCalledWith('ne');
  });
});
