// Offers to save the password just typed at a prompt, in the interface language. A save that failed
// keeps the offer open and says why.
import { useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { ConfirmDialog } from '../controls';
import { passwordCapture } from './instance';
import type { PasswordCapture } from './passwordCapture';

export function SavePasswordDialog() {
  return <SavePasswordOffer capture={passwordCapture} />;
}

// The dialog over any capture (the page's one, or a test's).
export function SavePasswordOffer({ capture }: { capture: PasswordCapture }) {
  const { t } = useTranslation();
  const offer = useSyncExternalStore(capture.subscribe, () => capture.saveOffer);
  const error = useSyncExternalStore(capture.subscribe, () => capture.saveError);
  const question = offer ? t('savePasswordDialog.message', { host: offer.host, user: offer.user, port: offer.port }) : '';
  return (
    <ConfirmDialog
      isOpen={offer !== null}
      title={t('savePasswordDialog.title')}
      message={
        <>
          {question}
          {error !== null && (
            <span role="alert" className="bq-save-password-error">
              <br />
              {t('savePasswordDialog.failed', { error })}
            </span>
          )}
        </>
      }
      confirmText={t('savePasswordDialog.save')}
      cancelText={t('common.cancel')}
      onConfirm={() => capture.confirmSave()}
      onCancel={() => capture.cancelSave()}
    />
  );
}
