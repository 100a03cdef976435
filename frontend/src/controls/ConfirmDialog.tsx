import { useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { DialogFrame, useSingleFlight } from './DialogFrame';
import { usePageKeys } from './pageKeys';

export interface ConfirmDialogProps {
  isOpen: boolean;
  title: ReactNode;
  message: ReactNode;
  confirmText?: string;
  cancelText?: string;
  showCancel?: boolean;
  isDangerous?: boolean;
  onConfirm: () => unknown;
  onCancel: () => void;
}

// A question with confirm and cancel. While open it sees every key first: Escape cancels and Enter
// confirms wherever the focus is, and neither reaches the focused element. A confirmation that is
// still running takes no second one.
export function ConfirmDialog(props: ConfirmDialogProps) {
  const { isOpen, title, message, confirmText, cancelText, showCancel = true, isDangerous = false } = props;
  const { t } = useTranslation();
  const latest = useRef(props);
  latest.current = props;
  const flight = useSingleFlight();
  const [busy, setBusy] = useState(false);

  const confirm = () => {
    void flight
      .run(async () => {
        setBusy(true);
        try {
          await latest.current.onConfirm();
        } finally {
          setBusy(false);
        }
      })
      .catch((e: unknown) => console.error('[ConfirmDialog] confirm failed:', String(e)));
  };

  usePageKeys(isOpen, (e) => {
    if (e.key !== 'Escape' && e.key !== 'Enter') return;
    e.preventDefault();
    e.stopPropagation();
    if (e.key === 'Escape') latest.current.onCancel();
    else confirm();
  });

  if (!isOpen) return null;
  return (
    <DialogFrame
      title={title}
      buttons={
        <>
          {showCancel && (
            <button type="button" className="bordered" onClick={() => latest.current.onCancel()}>
              {cancelText ?? t('common.cancel')}
            </button>
          )}
          <button type="button" className={`bordered ${isDangerous ? 'btnDangerous' : 'btnDefault'}`} disabled={busy} onClick={confirm}>
            {confirmText ?? t('common.ok')}
          </button>
        </>
      }
    >
      {message}
    </DialogFrame>
  );
}
