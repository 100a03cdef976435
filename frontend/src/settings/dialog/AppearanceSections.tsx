// The two appearance sections: a theme select, a font size, a font and the colours the theme sets.
// A colour edit also stores the id of the theme that the changed colours now match.
import { useTranslation } from 'react-i18next';
import { FormRow } from '../../controls';
import type { AppSettings } from '../appSettings';
import type { TerminalColorKey, UiColorKey } from '../themePresets';
import { ColorField } from './ColorField';
import { FontPicker } from './FontPicker';
import { withTerminalColor, withUiColor } from './logic';
import { NumberSpinner } from './NumberSpinner';
import { set, type SectionProps } from './sectionProps';
import { ThemeSelect } from './ThemeSelect';

interface AppearanceLayout<K extends string> {
  theme: 'ui' | 'terminal';
  themeLabel: string;
  sizeKey: 'ui_font_size' | 'font_size';
  sizeRange: [number, number];
  familyKey: 'ui_font_family' | 'font_family';
  familyLabel: string;
  colors: ReadonlyArray<[K, string]>;
  withColor: (s: AppSettings, key: K, color: string) => AppSettings;
}

const COMMON: AppearanceLayout<UiColorKey> = {
  theme: 'ui',
  themeLabel: 'appTheme',
  sizeKey: 'ui_font_size',
  sizeRange: [10, 24],
  familyKey: 'ui_font_family',
  familyLabel: 'fontFamily',
  colors: [
    ['theme_color_text', 'textColor'],
    ['theme_color_bg', 'bgColor'],
    ['theme_color_border', 'borderColor'],
    ['theme_color_hover', 'hoverColor'],
    ['theme_color_hover_text', 'hoverTextColor'],
    ['theme_color_highlight', 'highlightColor'],
    ['theme_color_highlight_text', 'highlightTextColor'],
  ],
  withColor: withUiColor,
};

const TERMINAL: AppearanceLayout<TerminalColorKey> = {
  theme: 'terminal',
  themeLabel: 'terminalTheme',
  sizeKey: 'font_size',
  sizeRange: [8, 32],
  familyKey: 'font_family',
  familyLabel: 'terminalFontFamily',
  colors: [
    ['theme_color_terminal_bg', 'terminalBgColor'],
    ['theme_color_terminal_fg', 'terminalFgColor'],
    ['theme_color_terminal_hit', 'terminalHitColor'],
  ],
  withColor: withTerminalColor,
};

function AppearanceSection<K extends UiColorKey | TerminalColorKey>({ settings, change, layout }: SectionProps & { layout: AppearanceLayout<K> }) {
  const { t } = useTranslation();
  const [min, max] = layout.sizeRange;
  return (
    <>
      <FormRow label={t(`settings.appearance.${layout.themeLabel}`)}>
        <ThemeSelect kind={layout.theme} settings={settings} change={change} />
      </FormRow>
      <FormRow label={t('settings.appearance.fontSize')}>
        <NumberSpinner value={settings[layout.sizeKey]} min={min} max={max} onChange={(v) => change(set({ [layout.sizeKey]: v }))} />
      </FormRow>
      <FormRow label={t(`settings.appearance.${layout.familyLabel}`)}>
        <FontPicker value={settings[layout.familyKey]} direction="down" onChange={(f) => change(set({ [layout.familyKey]: f }))} />
      </FormRow>
      {layout.colors.map(([key, label]) => (
        <FormRow key={key} label={t(`settings.appearance.${label}`)}>
          <ColorField value={settings[key]} onChange={(c) => change((s) => layout.withColor(s, key, c))} />
        </FormRow>
      ))}
    </>
  );
}

export function AppearanceCommonSection(props: SectionProps) {
  return <AppearanceSection {...props} layout={COMMON} />;
}

export function AppearanceTerminalSection(props: SectionProps) {
  return <AppearanceSection {...props} layout={TERMINAL} />;
}
