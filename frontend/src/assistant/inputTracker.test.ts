import { describe, expect, it } from 'vitest';
import {
  codePointsBefore,
  EMPTY_LINE,
  rereadFromScreen,
  scanAlternateScreen,
  stripControlCharacters,
  suggestionWrite,
  trackInput,
  type TrackedLine,
} from './inputTracker';

function typeAll(keys: string[], start: TrackedLine = EMPTY_LINE, col = 2) {
  let line = start;
  const results = [];
  for (const k of keys) {
    const r = trackInput(line, k, col);
    line = r.line;
    results.push(r);
  }
  return { line, results };
}

describe('trackInput', () => {
  it('Left then a third character inserts it between the first two', () => {
    const { line, results } = typeAll(['a', 'b', '\x1b[D', 'c']);
    expect(line.input).toBe('acb');
    expect(line.cursor).toBe(2);
    expect(line.startCol).toBe(2);
    expect(codePointsBefore(line.input, line.cursor)).toBe(2);
    expect(results[2]!.escape).toBe(true);
    expect(results[2]!.hide).toBe(true);
    expect(results[3]!.schedule).toBe(true);
  });

  it('Ctrl+W removes the last word and both blanks after it', () => {
    const { line } = typeAll(['git commit  ', '\x17']);
    expect(line.input).toBe('git ');
    expect(line.cursor).toBe(4);
  });

  it.each([
    ['Right stops at the end', ['ab', '\x1b[C'], 'ab', 2],
    ['Home then End', ['ab', '\x1bOH', '\x1b[4~'], 'ab', 2],
    ['Home', ['ab', '\x1b[1~'], 'ab', 0],
    ['Delete at the cursor', ['abc', '\x1b[H', '\x1b[3~'], 'bc', 0],
    ['Delete at the end changes nothing', ['abc', '\x1b[3~'], 'abc', 3],
    ['DEL before the cursor', ['abc', '\x1b[D', '\x7f'], 'ac', 1],
    ['DEL at 0 changes nothing', ['ab', '\x1b[H', '\x7f'], 'ab', 0],
    ['Ctrl+U keeps what follows the cursor', ['abcd', '\x1b[D', '\x15'], 'd', 0],
    ['Enter empties the line', ['ls', '\r'], '', 0],
    ['Ctrl+C empties the line', ['ls', '\x03'], '', 0],
    ['other control data is ignored', ['ab', '\x02'], 'ab', 2],
    ['a paste is inserted whole', ['a', 'xyz'], 'axyz', 4],
  ])('%s', (_name, keys, input, cursor) => {
    const { line } = typeAll(keys);
    expect(line.input).toBe(input);
    expect(line.cursor).toBe(cursor);
  });

  it('history keys and Tab ask for a re-read, line keys never schedule', () => {
    expect(typeAll(['ls', '\x1b[A']).line.reread).toBe(true);
    const tab = trackInput({ ...EMPTY_LINE }, '\t', 7);
    expect(tab.line.reread).toBe(true);
    expect(tab.line.startCol).toBe(7);
    expect(tab.schedule).toBe(false);
    for (const k of ['\r', '\n', '\x03', '\x15']) expect(trackInput(EMPTY_LINE, k, 0).schedule).toBe(false);
    expect(trackInput({ ...EMPTY_LINE, input: 'ls -la', cursor: 6 }, '\x17', 0).schedule).toBe(true);
    expect(trackInput(EMPTY_LINE, '\r', 0).lineEnded).toBe(true);
  });
});

describe('suggestions', () => {
  it('replacing the whole input after the third of six characters', () => {
    const line = { input: 'abcdef', cursor: 3, startCol: 2, reread: false };
    const w = suggestionWrite(line, 'ls -la', true);
    expect(w.data).toBe('\x1b[3~\x1b[3~\x1b[3~\x7f\x7f\x7fls -la');
    expect(w.line.input).toBe('ls -la');
    expect(w.line.cursor).toBe(6);
  });
  it('inserting at the cursor counts code points', () => {
    const line = { input: 'cat 日本', cursor: 4, startCol: 2, reread: false };
    const w = suggestionWrite(line, 'notes.txt', false);
    expect(w.data).toBe('\x1b[3~\x1b[3~notes.txt');
    expect(w.line.input).toBe('cat notes.txt');
  });
  it('never writes a control character', () => {
    const w = suggestionWrite(EMPTY_LINE, 'rm -rf ~\r\x1b[201~\n\x9b', false);
    expect(w.data).toBe('rm -rf ~[201~');
    expect(stripControlCharacters('a\x00b\x7fc\x85d')).toBe('abcd');
  });
});

describe('screen', () => {
  it('re-reads the input from the cursor row', () => {
    expect(rereadFromScreen('$ git status   ', 2, 12)).toEqual({ input: 'git status', cursor: 10 });
    expect(rereadFromScreen('$ ab', 2, 40)).toEqual({ input: 'ab', cursor: 2 });
    expect(rereadFromScreen('$ ab', 2, 0)).toEqual({ input: 'ab', cursor: 0 });
  });
  it.each([
    ['\x1b[?1049h', false, true],
    ['\x1b[?1049l', true, false],
    ['\x1b[?47h', false, true],
    ['\x1b[?1;1047h', false, true],
    ['\x1b[?1048h\x1b[?1048l', false, false],
    ['\x1b[?25h', true, true],
    ['\x1b[1049h', false, false],
  ])('%j from %s gives %s', (tail, before, after) => {
    expect(scanAlternateScreen(tail, before)).toBe(after);
  });
});
