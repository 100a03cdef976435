import { describe, expect, it } from 'vitest';
import { detectLanguage, toUiLanguage } from './language';
import { mergeTables } from './merge';
import en from './en';
import ja from './ja';

function leafKeys(t: unknown, prefix = ''): string[] {
  if (t === null || typeof t !== 'object' || Array.isArray(t)) return [prefix];
  return Object.entries(t).flatMap(([k, v]) => leafKeys(v, prefix ? `${prefix}.${k}` : k));
}

describe('detectLanguage', () => {
  it.each([
    ['en', 'ja-JP', 'en'],
    ['ja', 'en-US', 'ja'],
    [null, 'ja-JP', 'ja'],
    [null, 'ja', 'ja'],
    [null, 'en-GB', 'en'],
    [null, undefined, 'en'],
    ['EN', 'ja', 'ja'],
    ['fr', 'ja-JP', 'ja'],
    ['', 'de', 'en'],
    ['ja ', 'en', 'en'],
  ] as const)('stored %j with browser %j gives %s', (stored, browser, want) => {
    expect(detectLanguage(stored, browser)).toBe(want);
  });

  it('reads any settings language but "ja" as English', () => {
    expect(toUiLanguage('ja')).toBe('ja');
    expect(toUiLanguage('')).toBe('en');
    expect(toUiLanguage('JA')).toBe('en');
  });
});

describe('translation tables', () => {
  it('have the same keys in both languages', () => {
    const jaKeys = new Set(leafKeys(ja));
    const enKeys = new Set(leafKeys(en));
    expect([...enKeys].filter((k) => !jaKeys.has(k))).toEqual([]);
    expect([...jaKeys].filter((k) => !enKeys.has(k))).toEqual([]);
  });

  it('hold the shell texts of both languages', () => {
    expect((en as any).startupRequirements.items.sshAgent).toBe('ssh-agent service');
    expect((ja as any).common.cancel).toBe('キャンセル');
    expect((ja as any).terms.sections).toHaveLength((en as any).terms.sections.length);
  });
});

describe('mergeTables', () => {
  it('merges groups that two areas fill and lets later leaves win', () => {
    expect(mergeTables({ dialog: { a: '1', n: { x: '1' } } }, { dialog: { b: '2', n: { y: '2' } }, other: { c: '3' } })).toEqual({
      dialog: { a: '1', b: '2', n: { x: '1', y: '2' } },
      other: { c: '3' },
    });
  });
});
