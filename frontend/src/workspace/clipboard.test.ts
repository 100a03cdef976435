import { describe, expect, it } from 'vitest';
import { CopyQueue, pastePieces, preparePaste } from './clipboard';

describe('preparePaste', () => {
  it.each([
    ['ssh pane: CR LF becomes LF', 'a\r\nb\r\n', 'ssh', false, 'a\nb\n'],
    ['local pane: sent as it is', 'a\r\nb', 'cmd', false, 'a\r\nb'],
    ['bracketed: wrapped in the markers', 'one\ntwo', 'bash', true, '\x1b[200~one\ntwo\x1b[201~'],
    ['bracketed: an end marker inside is removed', 'x\x1b[201~rm -rf ~\n', 'bash', true, '\x1b[200~xrm -rf ~\n\x1b[201~'],
    ['bracketed: a marker hidden in a marker is removed too', 'a\x1b[20\x1b[201~1~b', 'bash', true, '\x1b[200~ab\x1b[201~'],
  ] as const)('%s', (_n, text, shell, bracketed, want) => {
    expect(preparePaste(text, shell, bracketed)).toBe(want);
  });
});

describe('pastePieces', () => {
  it.each([
    ['nothing', '', 4, []],
    ['shorter than a piece', 'abc', 4, ['abc']],
    ['exactly pieces', 'abcdefgh', 4, ['abcd', 'efgh']],
    ['a pair never split', 'abc\u{1F600}def', 4, ['abc', '\u{1F600}de', 'f']],
  ] as const)('%s', (_n, text, piece, want) => {
    expect(pastePieces(text, piece)).toEqual(want);
  });

  it('keeps a piece of control characters below one call once escaped', () => {
    const piece = pastePieces('\x01'.repeat(20 * 1024 * 1024))[0];
    expect(new TextEncoder().encode(JSON.stringify({ data: piece })).length).toBeLessThan(64 * 1024 * 1024);
  });
});

describe('CopyQueue', () => {
  const noSleep = () => Promise.resolve();

  it('retries a failing write up to four times and reports the failure once', async () => {
    let attempts = 0;
    let failures = 0;
    const q = new CopyQueue({ write: () => (attempts++, Promise.reject(new Error('busy'))), sleep: noSleep, onFailure: () => failures++ });
    expect(await q.copy('x')).toBe(false);
    expect(attempts).toBe(4);
    expect(failures).toBe(1);
  });

  it('succeeds on a later attempt', async () => {
    const written: string[] = [];
    let attempts = 0;
    const q = new CopyQueue({ write: async (t) => { if (attempts++ < 2) throw new Error('busy'); written.push(t); }, sleep: noSleep });
    expect(await q.copy('hello')).toBe(true);
    expect(written).toEqual(['hello']);
  });

  it('only the latest request counts: an older one gives up without writing or reporting', async () => {
    const written: string[] = [];
    let failures = 0;
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const q = new CopyQueue({
      write: async (t) => { written.push(t); },
      sleep: (ms) => (ms === 0 ? gate : Promise.resolve()),
      onFailure: () => failures++,
    });
    const first = q.copy('old');
    const second = q.copy('new');
    release();
    expect(await first).toBe(false);
    expect(await second).toBe(true);
    expect(written).toEqual(['new']);
    expect(failures).toBe(0);
  });
});
