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
