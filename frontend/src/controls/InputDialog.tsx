import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { DialogFrame, useSingleFlight } from './DialogFrame';

export interface InputDialogProps {
  isOpen: boolean;
  title: string;
  label?: string;
  placeholder?: string;
  defaultValue?: string;
  inputType?: 'text' | 'password';
  confirmText?: string;
  cancelText?: string;
  onConfirm: (value: string) => unknown;
  onCancel: () => void;
}

function reportFailure(e: unknown): void {
  console.error('[InputDialog] confirm failed:', e instanceof Error ? e.message : String(e));
}

// One line of text or a password. The field is reset to the default after a confirmation has
// finished and on cancel, so a confirmed secret does not stay in it. While a confirmation runs, a
// second Enter or click is ignored. A failed confirmation keeps the typed value and goes to the caller.
export function InputDialog(props: InputDialogProps) {
  const { isOpen, title, label, placeholder, defaultValue = '', inputType = 'text', confirmText, cancelText } = props;
  const { t } = useTranslation();
  const [value, setValue] = useState(defaultValue);
  const [busy, setBusy] = useState(false);
  const composing = useRef(false);
  const inputRef = useRef<HTMLInputElement>(null);
  const latest = useRef(props);
  latest.current = props;
  const flight = useSingleFlight();

  useEffect(() => {
    setValue(defaultValue);
    if (isOpen) inputRef.current?.focus();
  }, [isOpen, defaultValue]);

  const confirm = (): Promise<boolean> =>
    flight.run(async () => {
      setBusy(true);
      try {
        await latest.current.onConfirm(value);
        setValue(latest.current.defaultValue ?? '');
      } finally {
        setBusy(false);
      }
    });
  const cancel = () => {
    setValue(latest.current.defaultValue ?? '');
    latest.current.onCancel();
  };

  if (!isOpen) return null;
  return (
    <DialogFrame
      title={title}
      buttons={
        <>
          <button type="button" className="bordered" onClick={cancel}>
            {cancelText ?? t('common.cancel')}
          </button>
          <button type="button" className="bordered btnDefault" disabled={busy} onClick={() => void confirm().catch(reportFailure)}>
            {confirmText ?? t('common.ok')}
          </button>
        </>
      }
    >
      <label className="bq-input-dialog-field">
        {label && <span className="bq-input-dialog-label">{label}</span>}
        <input
          ref={inputRef}
          type={inputType}
          value={value}
          placeholder={placeholder}
          aria-label={label ? undefined : title}
          autoComplete="off"
          spellCheck={false}
          onChange={(e) => setValue(e.target.value)}
          onCompositionStart={() => (composing.current = true)}
          onCompositionEnd={() => (composing.current = false)}
          onKeyDown={(e) => {
            if (e.key !== 'Enter' && e.key !== 'Escape') return;
            if (composing.current || e.nativeEvent.isComposing || e.keyCode === 229) return;
            e.preventDefault();
            e.stopPropagation();
            if (e.key === 'Enter') void confirm().catch(reportFailure);
            else cancel();
          }}
        />
      </label>
    </DialogFrame>
  );
}
