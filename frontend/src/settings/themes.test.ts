import { describe, expect, it } from 'vitest';
import { defaultSettings, type AppSettings } from './appSettings';
import {
  allTerminalThemePresets,
  getThemeDisplayName,
  terminalThemePresets,
  uiThemePresets,
} from './themePresets';
import { deriveTerminalThemeId, deriveUiThemeId, migrateThemeSettings, sortColorFamilyThemes, themeOptionGroups } from './themes';

function withUi(id: string, over: Partial<AppSettings> = {}): AppSettings {
  const p = uiThemePresets.find((x) => x.id === id)!;
  return { ...defaultSettings(), ...p.colors, app_theme: id, ...over };
}

describe('theme lists', () => {
  it('hold 28 interface, 23 terminal and 35 combined terminal themes', () => {
    expect(uiThemePresets).toHaveLength(28);
    expect(terminalThemePresets).toHaveLength(23);
    expect(allTerminalThemePresets.slice(23).map((p) => p.id)).toEqual([
      'vscode-dark', 'intellij-dark', 'nord', 'visual-studio-2022-dark', 'visual-studio-2022-light',
      'visual-studio-2026-dark', 'visual-studio-2026-light', 'delphi-dark', 'delphi-light', 'xcode-dark',
      'xcode-light', 'forest-green-light',
    ]);
    for (const p of [...uiThemePresets, ...allTerminalThemePresets]) {
      for (const c of Object.values(p.colors)) expect(c).toMatch(/^#[0-9a-f]{6}$/);
    }
  });

  it('names themes the same in every language, and unknown ids by themselves', () => {
    expect(getThemeDisplayName('vscode-dark')).toBe('VS Code Dark+');
    expect(getThemeDisplayName('matrix')).toBe('Matrix Green');
    expect(getThemeDisplayName('no-such')).toBe('no-such');
    expect(getThemeDisplayName('constructor')).toBe('constructor');
  });
});

describe('matching', () => {
  it('matches colours whatever their letter case', () => {
    expect(deriveUiThemeId({ ...withUi('default'), theme_color_text: '#FFFFFF', theme_color_hover: '#E0E0FF' })).toBe('default');
  });

  it('follows the colours, not the stored id', () => {
    expect(deriveUiThemeId(withUi('nord', { app_theme: 'custom' }))).toBe('nord');
  });

  it('gives custom when one colour differs', () => {
    expect(deriveUiThemeId(withUi('nord', { theme_color_highlight_text: '#000001' }))).toBe('custom');
    expect(deriveTerminalThemeId({ ...defaultSettings(), theme_color_terminal_hit: '#123456' })).toBe('custom');
  });

  it('finds a terminal theme derived from an interface theme', () => {
    const nord = allTerminalThemePresets.find((p) => p.id === 'nord')!;
    expect(nord.colors).toEqual({
      theme_color_terminal_bg: '#2e3440',
      theme_color_terminal_fg: '#eceff4',
      theme_color_terminal_hit: '#eceff4',
    });
    expect(deriveTerminalThemeId({ ...defaultSettings(), ...nord.colors })).toBe('nord');
    expect(deriveTerminalThemeId(defaultSettings())).toBe('default');
  });

  it('takes the first preset in list order when two share colours', () => {
    // Terminal "dracula" (own list) comes before any derived entry.
    const dracula = terminalThemePresets.find((p) => p.id === 'dracula')!;
    expect(deriveTerminalThemeId({ ...dracula.colors })).toBe('dracula');
  });
});

describe('option order', () => {
  const ids = (presets: readonly { id: string }[]) => presets.map((p) => p.id);
  const groups = (list: Parameters<typeof themeOptionGroups>[0]) =>
    Object.fromEntries(themeOptionGroups(list).map((g) => [g.category, ids(g.presets)]));

  it('groups and sorts the interface themes', () => {
    const g = groups(uiThemePresets);
    expect(Object.keys(g)).toEqual(['dark', 'light', 'colorDark', 'colorLight']);
    expect(g.dark).toEqual(['default', 'vscode-dark', 'intellij-dark', 'dracula', 'nord', 'visual-studio-2022-dark', 'visual-studio-2026-dark', 'delphi-dark', 'xcode-dark']);
    expect(g.light).toEqual(['vscode-light', 'intellij-light', 'eclipse-light', 'github-light', 'clean-light', 'visual-studio-2022-light', 'visual-studio-2026-light', 'delphi-light', 'xcode-light']);
    expect(g.colorDark).toEqual(['sunset-orange', 'cyber-pink', 'forest-green', 'deep-ocean', 'royal-purple']);
    expect(g.colorLight).toEqual(['sunset-orange-light', 'cyber-pink-light', 'forest-green-light', 'deep-ocean-light', 'royal-purple-light']);
  });

  it('groups and sorts the terminal themes, moving derived colour themes into family order', () => {
    const g = groups(allTerminalThemePresets);
    expect(g.dark).toEqual(['default', 'matrix', 'dracula', 'solarized-dark', 'one-dark', 'monokai', 'vscode-dark', 'intellij-dark', 'nord', 'visual-studio-2022-dark', 'visual-studio-2026-dark', 'delphi-dark', 'xcode-dark']);
    expect(g.light).toEqual(['vscode-light', 'intellij-light', 'eclipse-light', 'github-light', 'solarized-light', 'clean-light', 'visual-studio-2022-light', 'visual-studio-2026-light', 'delphi-light', 'xcode-light']);
    expect(g.colorDark).toEqual(['sunset-orange', 'cyber-pink', 'forest-green', 'crimson-red', 'deep-ocean', 'royal-purple']);
    expect(g.colorLight).toEqual(['sunset-orange-light', 'cyber-pink-light', 'forest-green-light', 'deep-ocean-light', 'royal-purple-light', 'slate-gray-light']);
  });

  it('orders known families and leaves unknown ones in place', () => {
    const list = [{ id: 'deep-ocean-light' }, { id: 'cyber-pink' }, { id: 'sunset-orange-light' }];
    expect(ids(sortColorFamilyThemes(list))).toEqual(['sunset-orange-light', 'cyber-pink', 'deep-ocean-light']);
    expect(ids(list)).toEqual(['deep-ocean-light', 'cyber-pink', 'sunset-orange-light']);
    expect(ids(sortColorFamilyThemes([{ id: 'zeta' }, { id: 'alpha' }, { id: 'beta' }]))).toEqual(['zeta', 'alpha', 'beta']);
  });
});

describe('migrateThemeSettings', () => {
  it('rewrites all seven colours of an old default set', () => {
    for (const hover of ['#f0fff0', '#4444FF']) {
      const old = withUi('default', { theme_color_hover_text: hover, theme_color_highlight_text: '#ffffff' });
      const out = migrateThemeSettings(old);
      expect(out).not.toBe(old);
      expect(out.theme_color_hover_text).toBe('#242454');
      expect(out.theme_color_highlight_text).toBe('#17174b');
      expect(old.theme_color_hover_text).toBe(hover);
    }
  });

  it('changes only the highlight text of a current colour set', () => {
    const out = migrateThemeSettings(withUi('dracula', { theme_color_highlight_text: '#ffffff' }));
    expect(out.theme_color_highlight_text).toBe('#282a36');
    expect(out).toEqual(withUi('dracula'));
  });

  it('rewrites a highlight text that differs only in letter case', () => {
    const rec = withUi('dracula', { theme_color_highlight_text: '#282A36' });
    const out = migrateThemeSettings(rec);
    expect(out).not.toBe(rec);
    expect(out.theme_color_highlight_text).toBe('#282a36');
  });

  it.each([
    ['one of the six colours changed', withUi('dracula', { theme_color_border: '#000000', theme_color_highlight_text: '#ffffff' })],
    ['already current', withUi('dracula')],
    ['a terminal-only theme id', withUi('dracula', { app_theme: 'matrix', theme_color_highlight_text: '#ffffff' })],
    ['an unknown theme id', withUi('dracula', { app_theme: 'nope', theme_color_highlight_text: '#ffffff' })],
    ['custom', withUi('dracula', { app_theme: 'custom', theme_color_highlight_text: '#ffffff' })],
    ['old default hover text under another theme id', withUi('nord', { theme_color_text: '#ffffff', theme_color_bg: '#444444', theme_color_border: '#888888', theme_color_hover: '#e0e0ff', theme_color_highlight: '#8888ff', theme_color_hover_text: '#f0fff0' })],
  ])('returns the same record: %s', (_name, rec) => {
    expect(migrateThemeSettings(rec)).toBe(rec);
  });

  it('never touches the terminal colours', () => {
    const rec = withUi('default', { theme_color_hover_text: '#f0fff0', theme_color_terminal_bg: '#010101' });
    expect(migrateThemeSettings(rec).theme_color_terminal_bg).toBe('#010101');
  });
});
