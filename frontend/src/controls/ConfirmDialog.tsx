import { useEffect, useRef, useState, type ReactNode } from 'react';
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
  // 'cancel' for a question whose confirmation must be deliberate: Cancel has the focus and the
  // default look, Enter does nothing (a keystroke meant for a terminal must not say yes), and only a
  // click on the confirm button, or Space on it when focused, confirms. Escape still cancels.
  defaultButton?: 'confirm' | 'cancel';
  onConfirm: () => unknown;
  onCancel: () => void;
}

// A question with confirm and cancel. While open it sees every key first: Escape cancels and Enter
// confirms wherever the focus is, and neither reaches the focused element. A confirmation that is
// still running takes no second one.
export function ConfirmDialog(props: ConfirmDialogProps) {
  const { isOpen, title, message, confirmText, cancelText, showCancel = true, isDangerous = false, defaultButton = 'confirm' } = props;
  const cancelIsDefault = defaultButton === 'cancel';
  const { t } = useTranslation();
  const latest = useRef(props);
  latest.current = props;
  const flight = useSingleFlight();
  const [busy, setBusy] = useState(false);
  const cancelRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (isOpen && cancelIsDefault) cancelRef.current?.focus();
  }, [isOpen, cancelIsDefault]);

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
    if (cancelIsDefault) {
      // Another dialog open beside this one keeps the keys aimed at it.
      if (inOtherDialog(e.target, cancelRef.current)) return;
      e.preventDefault();
      e.stopPropagation();
      if (e.key === 'Escape') latest.current.onCancel();
      return;
    }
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
            <button ref={cancelRef} type="button" className={cancelIsDefault ? 'bordered btnDefault' : 'bordered'} onClick={() => latest.current.onCancel()}>
              {cancelText ?? t('common.cancel')}
            </button>
          )}
          <button type="button" className={`bordered ${isDangerous ? 'btnDangerous' : cancelIsDefault ? '' : 'btnDefault'}`.trimEnd()} disabled={busy} onClick={confirm}>
            {confirmText ?? t('common.ok')}
          </button>
        </>
      }
    >
      {message}
    </DialogFrame>
  );
}

function inOtherDialog(target: EventTarget | null, own: HTMLElement | null): boolean {
  if (!(target instanceof Element)) return false;
  const dialog = target.closest('[role="dialog"]');
  return dialog !== null && dialog !== own?.closest('[role="dialog"]');
}
