import { describe, expect, it } from 'vitest';
import { PASTE_PIECE } from './clipboard';
import { pasteClipboard, type PasteTarget } from './pasteSending';

const START = '\x1b[200~';
const END = '\x1b[201~';

// A pane that refuses the pieces whose number (from 0) is in `refused`, and keeps refusing for
// `busyFor` more attempts after its first refusal (the program is not reading yet).
function pane(opts: { text: string; bracketed: boolean; refuse?: number; busyFor?: number; closesAfter?: number }) {
  const got: string[] = [];
  const cuts: Array<[number, number]> = [];
  const waits: number[] = [];
  let calls = 0;
  let busy = -1;
  let open = true;
  const target: PasteTarget = {
    readClipboard: async () => opts.text,
    write: async (piece) => {
      const n = calls++;
      if (n === opts.refuse) busy = opts.busyFor ?? 0;
      else if (busy > 0) busy -= 1;
      else busy = -1;
      if (busy >= 0) {
        if (opts.closesAfter !== undefined && n >= opts.closesAfter) open = false;
        throw new Error('The program is not reading its input');
      }
      got.push(piece);
    },
    shellType: () => 'bash',
    bracketed: () => opts.bracketed,
    open: () => open,
    onReadFailure: () => {
      throw new Error('not read');
    },
    onCut: (sent, pieces) => cuts.push([sent, pieces]),
    sleep: async (ms) => void waits.push(ms),
  };
  return { target, got, cuts, waits };
}

const three = 'a'.repeat(PASTE_PIECE) + 'b'.repeat(PASTE_PIECE) + 'c';

describe('pasteClipboard', () => {
  it('sends every piece in order', async () => {
    const p = pane({ text: three, bracketed: true });
    expect(await pasteClipboard(p.target)).toBe('sent');
    expect(p.got.join('')).toBe(START + three + END);
    expect(p.got.length).toBe(3);
    expect(p.cuts).toEqual([]);
  });

  it.each([
    ['bracketed: the end marker follows once the pane takes input again', true, 3, [START + 'a'.repeat(PASTE_PIECE - START.length), END]],
    ['bracketed, the pane reads again at once', true, 0, [START + 'a'.repeat(PASTE_PIECE - START.length), END]],
    ['plain: nothing follows', false, 3, ['a'.repeat(PASTE_PIECE)]],
  ] as const)('a refused middle piece ends the paste, which the pane is told; %s', async (_n, bracketed, busyFor, want) => {
    const p = pane({ text: three, bracketed, refuse: 1, busyFor });
    expect(await pasteClipboard(p.target)).toBe('cut');
    expect(p.got).toEqual(want);
    expect(p.cuts).toEqual([[1, 3]]);
    expect(p.waits.length).toBe(bracketed ? busyFor : 0);
    expect(Math.max(...p.waits, 0)).toBeLessThanOrEqual(1000);
  });

  it('a refused first piece sent nothing: no marker, no cut, the refusal says why', async () => {
    const p = pane({ text: three, bracketed: true, refuse: 0, busyFor: 2 });
    expect(await pasteClipboard(p.target)).toBe('refused');
    expect(p.got).toEqual([]);
    expect(p.cuts).toEqual([]);
  });

  it('stops trying to close the paste once the pane is gone', async () => {
    const p = pane({ text: three, bracketed: true, refuse: 1, busyFor: 1000, closesAfter: 4 });
    expect(await pasteClipboard(p.target)).toBe('cut');
    expect(p.got.length).toBe(1);
    expect(p.waits.length).toBe(3);
  });

  it('an empty clipboard sends nothing', async () => {
    const p = pane({ text: '', bracketed: true });
    expect(await pasteClipboard(p.target)).toBe('empty');
    expect(p.got).toEqual([]);
  });
});
