import { useTranslation } from 'react-i18next';
import { SelectBox } from '../../controls';
import type { AppSettings } from '../appSettings';
import type { SettingsEdit } from './sectionProps';
import { deriveTerminalThemeId, deriveUiThemeId, themeOptionGroups } from '../themes';
import { allTerminalThemePresets, CUSTOM_THEME_ID, getThemeDisplayName, uiThemePresets, type ThemeCategory } from '../themePresets';

type AnyPreset = { id: string; categoryKey: ThemeCategory; colors: Partial<AppSettings> };

export interface ThemeSelectProps {
  kind: 'ui' | 'terminal';
  settings: AppSettings;
  change: (edit: SettingsEdit) => void;
}

// Shows the theme the colours in force match (or "Custom"); choosing a preset writes its colours
// and its id, choosing "Custom" changes nothing.
export function ThemeSelect({ kind, settings, change }: ThemeSelectProps) {
  const { t } = useTranslation();
  const presets: readonly AnyPreset[] = kind === 'ui' ? uiThemePresets : allTerminalThemePresets;
  const current = kind === 'ui' ? deriveUiThemeId(settings) : deriveTerminalThemeId(settings);
  const choose = (id: string) => {
    const preset = presets.find((p) => p.id === id);
    if (id === CUSTOM_THEME_ID || !preset) return;
    change((s) => (kind === 'ui' ? { ...s, app_theme: id, ...preset.colors } : { ...s, terminal_theme: id, ...preset.colors }));
  };
  return (
    <SelectBox value={current} onChange={(e) => choose(e.target.value)}>
      {current === CUSTOM_THEME_ID && <option value={CUSTOM_THEME_ID}>{t('settings.themes.custom')}</option>}
      {themeOptionGroups(presets).map((g) => (
        <optgroup key={g.category} label={t(`settings.themes.categories.${g.category}`)}>
          {g.presets.map((p) => (
            <option key={p.id} value={p.id}>
              {t(`settings.themes.names.${p.id}`, { defaultValue: getThemeDisplayName(p.id) })}
            </option>
          ))}
        </optgroup>
      ))}
    </SelectBox>
  );
}
