// The named colour themes. A theme is only a set of colours: choosing one writes its colours into the
// settings record, and the stored ids follow the colours.

export type ThemeCategory = 'dark' | 'light' | 'colorDark' | 'colorLight';

export const UI_COLOR_KEYS = [
  'theme_color_text',
  'theme_color_bg',
  'theme_color_border',
  'theme_color_hover',
  'theme_color_hover_text',
  'theme_color_highlight',
  'theme_color_highlight_text',
] as const;
export const TERMINAL_COLOR_KEYS = ['theme_color_terminal_bg', 'theme_color_terminal_fg', 'theme_color_terminal_hit'] as const;

export type UiColorKey = (typeof UI_COLOR_KEYS)[number];
export type TerminalColorKey = (typeof TERMINAL_COLOR_KEYS)[number];

export interface ThemePreset<K extends string> {
  id: string;
  categoryKey: ThemeCategory;
  colors: Record<K, string>;
}
export type UiThemePreset = ThemePreset<UiColorKey>;
export type TerminalThemePreset = ThemePreset<TerminalColorKey>;

export const CUSTOM_THEME_ID = 'custom';

// id, name, category, then text, bg, border, hover, hover text, highlight, highlight text.
type UiRow = [string, string, ThemeCategory, string, string, string, string, string, string, string];
const UI_ROWS: UiRow[] = [
  ['default', 'Default Dark', 'dark', '#ffffff', '#444444', '#888888', '#e0e0ff', '#242454', '#8888ff', '#17174b'],
  ['vscode-dark', 'VS Code Dark+', 'dark', '#d4d4d4', '#1e1e1e', '#454545', '#252526', '#cccccc', '#0078d4', '#ffffff'],
  ['intellij-dark', 'IntelliJ Darcula', 'dark', '#a9b7c6', '#2b2b2b', '#323232', '#3c3f41', '#ffffff', '#4b6eaf', '#ffffff'],
  ['dracula', 'Dracula', 'dark', '#f8f8f2', '#282a36', '#44475a', '#44475a', '#50fa7b', '#bd93f9', '#282a36'],
  ['nord', 'Nord', 'dark', '#eceff4', '#2e3440', '#4c566a', '#434c5e', '#e5e9f0', '#81a1c1', '#2e3440'],
  ['vscode-light', 'VS Code Light+', 'light', '#000000', '#ffffff', '#d4d4d4', '#e8e8e8', '#000000', '#007acc', '#ffffff'],
  ['intellij-light', 'IntelliJ Light', 'light', '#121212', '#f2f2f2', '#c4c4c4', '#dfdfdf', '#000000', '#3574f0', '#ffffff'],
  ['eclipse-light', 'Eclipse Light', 'light', '#000000', '#f8f8f8', '#cccccc', '#e2e7f6', '#000000', '#336699', '#ffffff'],
  ['github-light', 'GitHub Light', 'light', '#24292f', '#ffffff', '#d0d7de', '#ddf4ff', '#0550ae', '#0969da', '#ffffff'],
  ['clean-light', 'Clean Light', 'light', '#1f1f1f', '#f3f3f3', '#cccccc', '#e4e4e4', '#000000', '#0066cc', '#ffffff'],
  ['visual-studio-2022-dark', 'Visual Studio 2022 Dark', 'dark', '#f1f1f1', '#252526', '#3f3f46', '#3f3f46', '#f1f1f1', '#3399ff', '#ffffff'],
  ['visual-studio-2022-light', 'Visual Studio 2022 Light', 'light', '#1e1e1e', '#f5f5f5', '#cccedb', '#ececf0', '#1e1e1e', '#3399ff', '#ffffff'],
  ['visual-studio-2026-dark', 'Visual Studio 2026 Dark', 'dark', '#ffffff', '#1c1c1c', '#454545', '#282828', '#ffffff', '#9184ee', '#000000'],
  ['visual-studio-2026-light', 'Visual Studio 2026 Light', 'light', '#1d1d1d', '#eeeeee', '#adadad', '#f9f9f9', '#1d1d1d', '#5649b0', '#ffffff'],
  ['delphi-dark', 'Delphi Dark', 'dark', '#f2f2f2', '#2d2d2d', '#4b4949', '#4b4f52', '#f2f2f2', '#007acc', '#ffffff'],
  ['delphi-light', 'Delphi Light', 'light', '#1e1e1e', '#e7eef4', '#c5d4e1', '#e7f3ff', '#1e1e1e', '#c4e4f9', '#1e1e1e'],
  ['xcode-dark', 'Xcode Dark', 'dark', '#f2f2f2', '#282a30', '#3b3b3b', '#353a38', '#f2f2f2', '#335173', '#ffffff'],
  ['xcode-light', 'Xcode Light', 'light', '#1d1d1f', '#ffffff', '#d6d6d6', '#f3f9ff', '#1d1d1f', '#d6eaff', '#1d1d1f'],
  ['sunset-orange', 'Sunset Orange', 'colorDark', '#f5e0ce', '#2b1e16', '#5c3a26', '#422b1d', '#ffffff', '#ff7b00', '#2b1e16'],
  ['cyber-pink', 'Cyber Pink', 'colorDark', '#fcddec', '#2a1724', '#59274c', '#401e37', '#ffffff', '#e91e63', '#000000'],
  ['forest-green', 'Forest Green', 'colorDark', '#d4f0df', '#16281e', '#295239', '#1e3b29', '#ffffff', '#2ecc71', '#16281e'],
  ['deep-ocean', 'Deep Ocean', 'colorDark', '#d6e8fa', '#152238', '#274472', '#1c3154', '#ffffff', '#38b6ff', '#152238'],
  ['royal-purple', 'Royal Purple', 'colorDark', '#e0e0ff', '#2e1b3e', '#5b3d73', '#3f2a56', '#ffffff', '#9b59b6', '#ffffff'],
  ['sunset-orange-light', 'Sunset Orange Light', 'colorLight', '#4a2810', '#fff5ed', '#ffd1b3', '#ffe6d6', '#000000', '#e65100', '#301000'],
  ['cyber-pink-light', 'Cyber Pink Light', 'colorLight', '#4a1236', '#fdf0f7', '#f8c2e2', '#fcd9ed', '#000000', '#c2185b', '#ffffff'],
  ['forest-green-light', 'Forest Green Light', 'colorLight', '#0f381e', '#f0f9f3', '#bce3cb', '#daf0e3', '#000000', '#2e7d32', '#ffffff'],
  ['deep-ocean-light', 'Deep Ocean Light', 'colorLight', '#0d2a4a', '#f0f6fc', '#b6d4f5', '#dbe8f8', '#000000', '#1565c0', '#ffffff'],
  ['royal-purple-light', 'Royal Purple Light', 'colorLight', '#4b2a6b', '#f5efff', '#d3c0e5', '#e8d9f5', '#000000', '#b39ddb', '#4b2a6b'],
];

// id, name, category, background, foreground, search match.
type TerminalRow = [string, string, ThemeCategory, string, string, string];
const TERMINAL_ROWS: TerminalRow[] = [
  ['default', 'Default Dark', 'dark', '#1e1e1e', '#f4f4f4', '#f4f4f4'],
  ['matrix', 'Matrix Green', 'dark', '#000000', '#00ff66', '#00ff66'],
  ['dracula', 'Dracula', 'dark', '#282a36', '#f8f8f2', '#f8f8f2'],
  ['solarized-dark', 'Solarized Dark', 'dark', '#002b36', '#839496', '#839496'],
  ['one-dark', 'One Dark', 'dark', '#282c34', '#abb2bf', '#abb2bf'],
  ['monokai', 'Monokai', 'dark', '#272822', '#f8f8f2', '#f8f8f2'],
  ['vscode-light', 'VS Code Light+', 'light', '#ffffff', '#333333', '#333333'],
  ['intellij-light', 'IntelliJ Light', 'light', '#f7f7f7', '#000000', '#000000'],
  ['eclipse-light', 'Eclipse Light', 'light', '#ffffff', '#000000', '#000000'],
  ['github-light', 'GitHub Light', 'light', '#ffffff', '#24292f', '#24292f'],
  ['solarized-light', 'Solarized Light', 'light', '#fdf6e3', '#657b83', '#657b83'],
  ['clean-light', 'Clean Light', 'light', '#f3f3f3', '#1f1f1f', '#1f1f1f'],
  ['sunset-orange', 'Sunset Orange', 'colorDark', '#1f140e', '#ffb07c', '#ffb07c'],
  ['cyber-pink', 'Cyber Pink', 'colorDark', '#1e0d19', '#ff80bf', '#ff80bf'],
  ['forest-green', 'Forest Green', 'colorDark', '#0e1c14', '#69f0ae', '#69f0ae'],
  ['crimson-red', 'Crimson Red', 'colorDark', '#1a0b0b', '#ff5c5c', '#ff5c5c'],
  ['deep-ocean', 'Deep Ocean', 'colorDark', '#0b1329', '#80d4ff', '#80d4ff'],
  ['royal-purple', 'Royal Purple', 'colorDark', '#2e1b3e', '#e0e0ff', '#e0e0ff'],
  ['sunset-orange-light', 'Sunset Orange Light', 'colorLight', '#fff8f3', '#4a2810', '#4a2810'],
  ['cyber-pink-light', 'Cyber Pink Light', 'colorLight', '#fff5fa', '#4a1236', '#4a1236'],
  ['royal-purple-light', 'Royal Purple Light', 'colorLight', '#f5efff', '#4b2a6b', '#4b2a6b'],
  ['deep-ocean-light', 'Deep Ocean Light', 'colorLight', '#f4f8fd', '#0d2a4a', '#0d2a4a'],
  ['slate-gray-light', 'Slate Gray Light', 'colorLight', '#f1f5f9', '#1e293b', '#1e293b'],
];

function zip<K extends string>(keys: readonly K[], values: string[]): Record<K, string> {
  return Object.fromEntries(keys.map((k, i) => [k, values[i]])) as Record<K, string>;
}

export const uiThemePresets: readonly UiThemePreset[] = UI_ROWS.map(([id, , categoryKey, ...colors]) => ({
  id,
  categoryKey,
  colors: zip(UI_COLOR_KEYS, colors),
}));

export const terminalThemePresets: readonly TerminalThemePreset[] = TERMINAL_ROWS.map(([id, , categoryKey, ...colors]) => ({
  id,
  categoryKey,
  colors: zip(TERMINAL_COLOR_KEYS, colors),
}));

// The terminal select offers, after its own themes, every interface theme it has no theme of the
// same id for, with the interface background and text colours.
export const allTerminalThemePresets: readonly TerminalThemePreset[] = [
  ...terminalThemePresets,
  ...uiThemePresets
    .filter((ui) => !terminalThemePresets.some((t) => t.id === ui.id))
    .map((ui) => ({
      id: ui.id,
      categoryKey: ui.categoryKey,
      colors: {
        theme_color_terminal_bg: ui.colors.theme_color_bg,
        theme_color_terminal_fg: ui.colors.theme_color_text,
        theme_color_terminal_hit: ui.colors.theme_color_text,
      },
    })),
];

export const themeDisplayNames: Readonly<Record<string, string>> = Object.freeze(
  Object.fromEntries([...UI_ROWS, ...TERMINAL_ROWS].map((row) => [row[0], row[1]])),
);

export function getThemeDisplayName(id: string): string {
  return Object.hasOwn(themeDisplayNames, id) ? themeDisplayNames[id] : id;
}

export const colorFamilyOrder: readonly string[] = [
  'sunset-orange',
  'cyber-pink',
  'forest-green',
  'crimson-red',
  'deep-ocean',
  'royal-purple',
  'slate-gray',
];
