import { describe, expect, it } from 'vitest';
import { CLOSED_SEARCH } from '../store';
import { searchCounter } from './TerminalSearchBar';

describe('searchCounter', () => {
  it.each([
    ['nothing reported yet', 'abc', null, ''],
    ['an empty query', '', { resultIndex: 0, resultCount: 3 }, ''],
    ['the selected match, counted from 1', 'abc', { resultIndex: 1, resultCount: 12 }, '2/12'],
    ['matches but none selected', 'abc', { resultIndex: -1, resultCount: 1000 }, '>1000'],
    ['no matches', 'abc', { resultIndex: -1, resultCount: 0 }, 'none'],
  ] as const)('%s', (_n, query, result, want) => {
    expect(searchCounter({ ...CLOSED_SEARCH, open: true, query, result }, 'none')).toBe(want);
  });
});
