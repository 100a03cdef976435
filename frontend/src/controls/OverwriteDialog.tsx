import { useEffect, useRef, useState } from 'react';
import { Trans, useTranslation } from 'react-i18next';
import { DialogFrame } from './DialogFrame';
import { usePageKeys } from './pageKeys';

export interface OverwriteDialogProps {
  isOpen: boolean;
  fileName: string;
  onOverwrite: () => unknown;
  onCancel: () => void;
}

// Whether an existing file is to be overwritten. Busy while the overwrite runs: both buttons are
// disabled and a second Yes is ignored. Escape and Enter are handled first but still travel on.
export function OverwriteDialog(props: OverwriteDialogProps) {
  const { isOpen, fileName } = props;
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const latest = useRef(props);
  latest.current = props;

  useEffect(() => {
    if (!isOpen) {
      busyRef.current = false;
      setBusy(false);
    }
  }, [isOpen]);

  const yes = async () => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      await latest.current.onOverwrite();
    } catch (e) {
      console.error('[OverwriteDialog] overwrite failed:', String(e));
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  // Unlike ConfirmDialog, the keys travel on to the focused element.
  usePageKeys(isOpen, (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      latest.current.onCancel();
    } else if (e.key === 'Enter') {
      e.preventDefault();
      void yes();
    }
  });

  if (!isOpen) return null;
  return (
    <DialogFrame
      title={t('dialog.overwrite.title')}
      buttons={
        <>
          <button type="button" className="bordered" disabled={busy} onClick={() => latest.current.onCancel()}>
            {t('dialog.overwrite.no')}
          </button>
          <button type="button" className="bordered btnDangerous" disabled={busy} onClick={() => void yes()}>
            {t('dialog.overwrite.yes')}
          </button>
        </>
      }
    >
      <p>
        <Trans i18nKey="dialog.overwrite.messageFile" values={{ fileName }} components={{ 1: <strong /> }} />
      </p>
      <p>{t('dialog.overwrite.messageQuestion')}</p>
    </DialogFrame>
  );
}
