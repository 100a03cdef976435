import { describe, expect, it } from 'vitest';
import { InputHolds } from './inputHolds';

type Deferred = ReturnType<typeof deferred>;

function deferred() {
  let resolve!: () => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<void>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('InputHolds', () => {
  it('sends at once when nothing holds the pane', () => {
    const holds = new InputHolds();
    const sent: string[] = [];
    holds.send(1, () => sent.push('a'));
    expect(sent).toEqual(['a']);
  });

  it.each([
    ['answers', (d: Deferred) => d.resolve()],
    ['fails', (d: Deferred) => d.reject(new Error('no such entry'))],
  ])('holds keys typed meanwhile until the write before them %s, then sends them in order', async (_, settle) => {
    const holds = new InputHolds();
    const sent: string[] = [];
    const inject = deferred();
    const answered = holds.holdUntil(3, inject.promise);
    answered.catch(() => {});
    holds.send(3, () => sent.push('x'));
    holds.send(4, () => sent.push('other pane'));
    holds.send(3, () => sent.push('\r'));
    await flush();
    expect(sent).toEqual(['other pane']);
    settle(inject);
    await flush();
    expect(sent).toEqual(['other pane', 'x', '\r']);
    holds.send(3, () => sent.push('later'));
    expect(sent.at(-1)).toBe('later');
  });

  it('a second hold waits for the first as well', async () => {
    const holds = new InputHolds();
    const sent: string[] = [];
    const first = deferred();
    const second = deferred();
    void holds.holdUntil(2, first.promise);
    void holds.holdUntil(2, second.promise);
    holds.send(2, () => sent.push('k'));
    second.resolve();
    await flush();
    expect(sent).toEqual([]);
    first.resolve();
    await flush();
    expect(sent).toEqual(['k']);
  });

  it('answers what the held promise answers', async () => {
    const holds = new InputHolds();
    await expect(holds.holdUntil(1, Promise.resolve(7))).resolves.toBe(7);
    await expect(holds.holdUntil(1, Promise.reject(new Error('locked')))).rejects.toThrow('locked');
  });
});

describe('InputHolds.sendUnit', () => {
  it('keys typed while a unit runs wait behind all of it; keys typed before it go first', async () => {
    const holds = new InputHolds();
    const sent: string[] = [];
    const earlier = deferred();
    void holds.holdUntil(1, earlier.promise);
    holds.send(1, () => sent.push('before'));
    const pieces = [deferred(), deferred()];
    const unit = holds.sendUnit(1, async () => {
      for (const [i, p] of pieces.entries()) {
        sent.push(`piece${i}`);
        await p.promise;
      }
    });
    holds.send(1, () => sent.push('typed'));
    earlier.resolve();
    await flush();
    expect(sent).toEqual(['before', 'piece0']);
    holds.send(1, () => sent.push('typed later'));
    pieces[0].resolve();
    await flush();
    expect(sent).toEqual(['before', 'piece0', 'piece1']);
    pieces[1].reject(new Error('refused'));
    await unit;
    await flush();
    expect(sent).toEqual(['before', 'piece0', 'piece1', 'typed', 'typed later']);
  });

  it('starts at once when nothing holds the pane, and a throwing unit releases the pane', async () => {
    const holds = new InputHolds();
    const sent: string[] = [];
    const unit = holds.sendUnit(2, () => {
      sent.push('unit');
      throw new Error('broken');
    });
    expect(sent).toEqual(['unit']);
    await unit;
    await flush();
    holds.send(2, () => sent.push('k'));
    expect(sent).toEqual(['unit', 'k']);
  });
});
