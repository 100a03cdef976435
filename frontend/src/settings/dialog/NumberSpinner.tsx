import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { clamp, parseSpinnerText } from './logic';

export interface NumberSpinnerProps {
  value: number;
  onChange: (value: number) => void;
  min?: number;
  max?: number;
}

// "−", a number field and "+". Every keystroke that leaves a number in the field sends it clamped
// into min..max at once; an emptied field sends nothing and shows the value again when it loses the
// focus. The field comes first in the document so that the row's label names it, not the "−" button.
export function NumberSpinner({ value, onChange, min = 1, max = 100 }: NumberSpinnerProps) {
  const { t } = useTranslation();
  const [emptied, setEmptied] = useState(false);
  const type = (text: string) => {
    if (text.trim() === '') {
      setEmptied(true);
      return;
    }
    const n = parseSpinnerText(text, min, max);
    if (n === null) return;
    setEmptied(false);
    onChange(n);
  };
  return (
    <span className="bq-spinner">
      <input
        className="bq-spinner-field"
        type="text"
        inputMode="numeric"
        value={emptied ? '' : String(value)}
        onChange={(e) => type(e.target.value)}
        onBlur={() => setEmptied(false)}
      />
      <button type="button" className="bq-spinner-button minus" aria-label={t('settings.spinner.decrease')} onClick={() => onChange(clamp(value - 1, min, max))}>
        −
      </button>
      <button type="button" className="bq-spinner-button plus" aria-label={t('settings.spinner.increase')} onClick={() => onChange(clamp(value + 1, min, max))}>
        +
      </button>
    </span>
  );
}
