import { describe, expect, it } from 'vitest';
import { inputTargets } from './inputRouting';

const ctx = (active: number, broadcast: number[], filers: number[] = []) => ({
  activePaneId: active,
  broadcast: new Set(broadcast),
  paneIds: [1, 2, 3, 4],
  isTerminal: (id: number) => !filers.includes(id),
});

describe('inputTargets', () => {
  it.each([
    ['broadcast on for 1: typing in 1 reaches every terminal', 1, 'ls', ctx(1, [1], [4]), [1, 2, 3]],
    ['broadcast on for 1 and 2: they do not receive each other', 1, 'ls', ctx(1, [1, 2], [4]), [1, 3]],
    ['typing in a pane without broadcast stays there', 3, 'ls', ctx(3, [1, 2]), [3]],
    ['arrow keys of a broadcasting pane stay there', 1, '\x1b[A', ctx(1, [1]), [1]],
    ['function keys (SS3) stay there', 1, '\x1bOP', ctx(1, [1]), [1]],
    ['a lone escape is broadcast', 1, '\x1b', ctx(1, [1]), [1, 2, 3, 4]],
    ['input of a pane that is not active is dropped', 2, 'ls', ctx(1, [2]), []],
  ] as const)('%s', (_n, source, data, c, want) => {
    expect(inputTargets(source, data, c)).toEqual(want);
  });
});
