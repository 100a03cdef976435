import { describe, expect, it } from 'vitest';
import { nameNewPane, preferredNumberForDuplicate } from './paneNaming';

function names(entries: Array<[number, string]>): Map<number, string> {
  return new Map(entries);
}

describe('nameNewPane', () => {
  it('opening web1 three times gives web1, then web1-1 and web1-2, then web1-3', () => {
    const panes = new Map<number, string>();
    const first = nameNewPane(0, undefined, 'web1', panes);
    expect(first).toEqual({ name: 'web1', stem: 'web1', renames: [] });
    panes.set(0, first.name);
    const second = nameNewPane(1, undefined, 'web1', panes);
    expect(second.name).toBe('web1-2');
    expect(second.renames).toEqual([[0, 'web1-1']]);
    panes.set(0, 'web1-1').set(1, second.name);
    expect(nameNewPane(2, undefined, 'web1', panes).name).toBe('web1-3');
  });

  it('a duplicate of web1-2 takes web1-3 when free, else the next after the top', () => {
    const preferred = preferredNumberForDuplicate('web1-2', 'web1');
    expect(preferred).toBe(3);
    expect(nameNewPane(5, 'web1', 'web1', names([[0, 'web1-1'], [1, 'web1-2']]), preferred).name).toBe('web1-3');
    expect(nameNewPane(5, 'web1', 'web1', names([[0, 'web1-1'], [1, 'web1-3'], [2, 'web1-2']]), 2).name).toBe('web1-4');
  });

  it('falls back to pane-{id} and keeps a bare name when numbered ones exist', () => {
    expect(nameNewPane(7, ' ', '', names([])).name).toBe('pane-7');
    expect(nameNewPane(3, 'bash', undefined, names([[0, 'bash'], [1, 'bash-4']]))).toEqual({ name: 'bash-5', stem: 'bash', renames: [] });
  });

  it('treats stems with pattern characters literally', () => {
    expect(nameNewPane(2, 'a.b', undefined, names([[0, 'axb-3']])).name).toBe('a.b');
  });

  it('a duplicate of a pane without a number prefers 1', () => {
    expect(preferredNumberForDuplicate('db', 'db')).toBe(1);
    expect(preferredNumberForDuplicate(undefined, 'db')).toBe(1);
  });
});
