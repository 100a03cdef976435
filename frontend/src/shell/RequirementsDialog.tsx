import { useTranslation } from 'react-i18next';
import type { RequirementKey } from '../common';
import { ConfirmDialog } from '../controls';

// Lists the OpenSSH tools the start-up check found missing. OK or Escape dismisses it.
export function RequirementsDialog({ missing, onDismiss }: { missing: RequirementKey[]; onDismiss: () => void }) {
  const { t } = useTranslation();
  return (
    <ConfirmDialog
      isOpen={missing.length > 0}
      title={t('startupRequirements.title')}
      message={
        <>
          <p>{t('startupRequirements.message')}</p>
          <ul data-testid="missing-requirements">
            {missing.map((k) => (
              <li key={k}>{t(`startupRequirements.items.${k}`)}</li>
            ))}
          </ul>
        </>
      }
      confirmText={t('common.ok')}
      showCancel={false}
      onConfirm={onDismiss}
      onCancel={onDismiss}
    />
  );
}
