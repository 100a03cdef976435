// Matching colours to presets, the option order of the theme selects, and the start-up repair of
// colour sets stored by earlier preset lists.
import type { AppSettings } from './appSettings';
import {
  allTerminalThemePresets,
  colorFamilyOrder,
  CUSTOM_THEME_ID,
  uiThemePresets,
  UI_COLOR_KEYS,
  type ThemeCategory,
  type ThemePreset,
  type UiColorKey,
} from './themePresets';

type Colors = Partial<Record<string, unknown>>;

function sameColor(a: unknown, b: string): boolean {
  return typeof a === 'string' && a.toLowerCase() === b.toLowerCase();
}

function matches<K extends string>(record: Colors, preset: ThemePreset<K>, keys: readonly K[]): boolean {
  return keys.every((k) => sameColor(record[k], preset.colors[k]));
}

function derive<K extends string>(record: Colors, presets: readonly ThemePreset<K>[]): string {
  for (const p of presets) if (matches(record, p, Object.keys(p.colors) as K[])) return p.id;
  return CUSTOM_THEME_ID;
}

// Both take the settings record or any object with the colour keys.
export function deriveUiThemeId(settings: object): string {
  return derive(settings as Colors, uiThemePresets);
}

export function deriveTerminalThemeId(settings: object): string {
  return derive(settings as Colors, allTerminalThemePresets);
}

export function themeFamily(id: string): string {
  return id.endsWith('-light') ? id.slice(0, -'-light'.length) : id;
}

// Stable: presets whose families both stand in colorFamilyOrder go by that order; any pair with an
// unlisted family compares equal.
export function sortColorFamilyThemes<T extends { id: string }>(presets: readonly T[]): T[] {
  const rank = (p: T) => colorFamilyOrder.indexOf(themeFamily(p.id));
  return [...presets].sort((a, b) => {
    const ra = rank(a);
    const rb = rank(b);
    return ra >= 0 && rb >= 0 ? ra - rb : 0;
  });
}

export interface ThemeOptionGroup<T> {
  category: ThemeCategory;
  presets: T[];
}

// The option groups of a theme select: one per category in order of first occurrence.
export function themeOptionGroups<T extends { id: string; categoryKey: ThemeCategory }>(presets: readonly T[]): ThemeOptionGroup<T>[] {
  const order: ThemeCategory[] = [];
  for (const p of presets) if (!order.includes(p.categoryKey)) order.push(p.categoryKey);
  return order.map((category) => ({ category, presets: sortColorFamilyThemes(presets.filter((p) => p.categoryKey === category)) }));
}

// Condition A of the migration compares every interface colour but the one it repairs.
const MIGRATION_KEYS: readonly UiColorKey[] = UI_COLOR_KEYS.filter((k) => k !== 'theme_color_highlight_text');

// An old default colour set whose hover text was one of two earlier values.
function isOldDefault(s: AppSettings, presetId: string): boolean {
  const lower = (v: unknown) => (typeof v === 'string' ? v.toLowerCase() : '');
  return (
    presetId === 'default' &&
    lower(s.theme_color_text) === '#ffffff' &&
    lower(s.theme_color_bg) === '#444444' &&
    lower(s.theme_color_border) === '#888888' &&
    lower(s.theme_color_hover) === '#e0e0ff' &&
    lower(s.theme_color_highlight) === '#8888ff' &&
    ['#f0fff0', '#4444ff'].includes(lower(s.theme_color_hover_text))
  );
}

// The same record when nothing needs repair, else a new one. Terminal colours are never touched.
export function migrateThemeSettings(settings: AppSettings): AppSettings {
  const preset = uiThemePresets.find((p) => p.id === settings.app_theme);
  if (!preset) return settings;
  const a = matches(settings as unknown as Colors, preset, MIGRATION_KEYS);
  const b = isOldDefault(settings, preset.id);
  if (!a && !b) return settings;
  if (settings.theme_color_highlight_text === preset.colors.theme_color_highlight_text) return settings;
  if (b) return { ...settings, ...preset.colors };
  return { ...settings, theme_color_highlight_text: preset.colors.theme_color_highlight_text };
}
