import ts from 'typescript';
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

// Every text a user sees comes from the translation tables: a component that writes English into
// its markup shows it in the Japanese interface too. This reads each component's syntax tree and
// lists the literal texts it renders: JSX text and the visible attributes given as string literals.

// Attributes whose text reaches the screen or a screen reader.
const VISIBLE_ATTRIBUTES = new Set(['title', 'placeholder', 'aria-label', 'alt', 'label']);
// Texts that read the same in every language: product and protocol names, symbols.
// The control gallery (index.html?view=controls) is a page for developers, not part of the product.
const DEVELOPER_PAGES = new Set(['Gallery.tsx']);
// Account names given as examples (an owner and a group) are names too.
const SAME_IN_EVERY_LANGUAGE = new Set(['OpenSSH', 'SSH', 'SFTP', 'LLM', 'URL', 'OK', 'Ctrl', 'Brisquel', 'root', 'wheel']);

// Every component of the product, as source text, by its path under src/.
function componentSources(): Array<[string, string]> {
  const all = import.meta.glob<string>(['../**/*.tsx', '!../**/*.test.tsx', '!../testing/**', '!../bench/**'], {
    query: '?raw',
    import: 'default',
    eager: true,
  });
  return Object.entries(all).filter(([path]) => !DEVELOPER_PAGES.has(path.slice(path.lastIndexOf('/') + 1)));
}

// A text needs translating when it has a word of Latin letters that is not a name kept as is.
function needsTranslation(text: string): boolean {
  const words = text.match(/[A-Za-z][A-Za-z'-]*/g) ?? [];
  return words.some((w) => w.length > 1 && !SAME_IN_EVERY_LANGUAGE.has(w));
}

function visibleLiterals(fileName: string, source: string): string[] {
  const file = ts.createSourceFile(fileName, source, ts.ScriptTarget.Latest, true, ts.ScriptKind.TSX);
  const found: string[] = [];
  const visit = (node: ts.Node): void => {
    if (ts.isJsxText(node) && needsTranslation(node.text)) found.push(node.text.trim());
    if (ts.isJsxAttribute(node) && VISIBLE_ATTRIBUTES.has(node.name.getText(file))) {
      const init = node.initializer;
      const literal =
        init && ts.isStringLiteral(init)
          ? init.text
          : init && ts.isJsxExpression(init) && init.expression && ts.isStringLiteralLike(init.expression)
            ? init.expression.text
            : undefined;
      if (literal !== undefined && needsTranslation(literal)) found.push(`${node.name.getText(file)}="${literal}"`);
    }
    ts.forEachChild(node, visit);
  };
  visit(file);
  return found;
}

describe('visible texts in components', () => {
  it('finds the literal texts a component renders', () => {
    const sample = `export const A = () => (<div title="Close pane" aria-label={'Search'} className="x y">
      Browse File... <span>{t('ok')}</span> · 12 <b>SSH</b><i title="OpenSSH" /></div>);`;
    expect(visibleLiterals('a.tsx', sample)).toEqual(['title="Close pane"', 'aria-label="Search"', 'Browse File...']);
  });

  it('come from the translation tables', () => {
    const sources = componentSources();
    expect(sources.map(([path]) => path)).toContain('../filer/FilerList.tsx');
    const offenders = sources.flatMap(([path, source]) => visibleLiterals(path, source).map((text) => `${path}: ${text}`));
    expect(offenders).toEqual([]);
  });
});

// Japanese leaves that are still the English text. Kept on purpose: names, keywords and the
// texts that read the same in both languages.
const ENGLISH_IN_BOTH = new Set([
  'common.ok',
  'settings.nav.llm',
  'settings.sectionTitles.llm',
  'settings.colorField.hex',
  'terms.languages.en',
  'llmInputDialog.title',
  'sessionPanel.sshHostDialog.tabRaw',
  'sessionPanel.sshHostDialog.labelServerAliveInterval',
  'sessionPanel.sshHostDialog.labelServerAliveCountMax',
  'sshAgentDialog.modeOn',
  'sshAgentDialog.modeAuto',
  'settings.terminal.agentBackendSystem',
  'settings.terminal.agentBackendBuiltin',
  'settings.terminal.backendBuiltin',
  'settings.fileTransfer.builtin',
]);

function leafTexts(t: unknown, prefix = ''): Array<[string, unknown]> {
  if (t === null || typeof t !== 'object') return [[prefix, t]];
  return Object.entries(t).flatMap(([k, v]) => leafTexts(v, prefix ? `${prefix}.${k}` : k));
}

describe('the Japanese table', () => {
  it('translates every English text but the names kept as they are', () => {
    const english = new Map(leafTexts(en));
    const untranslated = leafTexts(ja)
      .filter(([key, text]) => typeof text === 'string' && text === english.get(key) && needsTranslation(text))
      .map(([key]) => key)
      .filter((key) => !ENGLISH_IN_BOTH.has(key));
    expect(untranslated).toEqual([]);
  });
});
