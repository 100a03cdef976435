import { useTranslation } from 'react-i18next';
import { FormRow, ToggleSwitch } from '../../controls';
import { SavedPasswordsTable } from './SavedPasswordsTable';
import { set, type SectionProps } from './sectionProps';

export function PasswordsSection({ settings, change }: SectionProps) {
  const { t } = useTranslation();
  return (
    <>
      <FormRow label={t('settings.passwords.enablePasswordSaving')}>
        <ToggleSwitch checked={settings.enable_password_saving} onChange={(v) => change(set({ enable_password_saving: v }))} />
      </FormRow>
      <SavedPasswordsTable showTitle={false} />
    </>
  );
}
