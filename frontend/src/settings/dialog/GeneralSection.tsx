import { useTranslation } from 'react-i18next';
import { setUiLanguage } from '../../i18n';
import { FormRow, SelectBox, ToggleSwitch } from '../../controls';
import { withValueInForce } from './logic';
import { set, type SectionProps } from './sectionProps';

const LANGUAGES = [
  { value: 'en', label: 'English' },
  { value: 'ja', label: '日本語' },
];

export function GeneralSection({ settings, change }: SectionProps) {
  const { t } = useTranslation();
  return (
    <>
      <FormRow label={t('settings.general.restoreOnStartup')}>
        <ToggleSwitch checked={settings.restore_on_startup} onChange={(v) => change(set({ restore_on_startup: v }))} />
      </FormRow>
      <FormRow label={t('settings.general.confirmOnClosePane')}>
        <ToggleSwitch checked={settings.confirm_on_close_pane} onChange={(v) => change(set({ confirm_on_close_pane: v }))} />
      </FormRow>
      <FormRow label={t('settings.general.language')}>
        <SelectBox
          value={settings.language}
          options={withValueInForce(LANGUAGES, settings.language)}
          onChange={(e) => {
            // The texts switch first; the record follows.
            setUiLanguage(e.target.value);
            change(set({ language: e.target.value }));
          }}
        />
      </FormRow>
    </>
  );
}
