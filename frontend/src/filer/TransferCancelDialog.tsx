// Asks whether to stop the pane's transfer: Cancel stops it, Continue lets it run.
import { useTranslation } from 'react-i18next';
import { ConfirmDialog } from '../controls';

export function TransferCancelDialog({ isOpen, onConfirm, onDismiss }: { isOpen: boolean; onConfirm: () => unknown; onDismiss: () => void }) {
  const { t } = useTranslation();
  return (
    <ConfirmDialog
      isOpen={isOpen}
      title={t('filerPane.transferCancelTitle')}
      message={t('filerPane.transferCancelMessage')}
      confirmText={t('common.cancel')}
      cancelText={t('common.continue')}
      onConfirm={onConfirm}
      onCancel={onDismiss}
    />
  );
}
