import { describe, expect, it } from 'vitest';
import { sameLook, searchDecorations, themeOf, type TerminalLook } from './terminalLook';

const LOOK: TerminalLook = { fontSize: 14, fontFamily: 'monospace', scrollback: 1000, background: '#ffffff', foreground: '#24292f', hit: '#fb0' };

describe('themeOf', () => {
  it('gives the cursor the text colour and the character under it the background', () => {
    expect(themeOf(LOOK)).toEqual({ background: '#ffffff', foreground: '#24292f', cursor: '#24292f', cursorAccent: '#ffffff' });
  });
});

describe('sameLook', () => {
  it.each([['fontSize', 15], ['fontFamily', 'serif'], ['scrollback', 10], ['background', '#000000'], ['foreground', '#fff'], ['hit', '#f00']] as const)(
    'a different %s is another look',
    (key, value) => {
      expect(sameLook(LOOK, { ...LOOK, [key]: value })).toBe(false);
    },
  );

  it('an equal copy is the same look', () => {
    expect(sameLook(LOOK, { ...LOOK })).toBe(true);
  });
});

describe('searchDecorations', () => {
  it('widens short colours and falls back on others', () => {
    expect(searchDecorations({ ...LOOK, background: 'red' }).matchBackground).toBe('#1e1e1e');
    expect(searchDecorations(LOOK).activeMatchBackground).toBe('#ffbb00');
  });
});
