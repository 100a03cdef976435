import { useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { errorText, invoke } from '../../bridge';
import { failureText } from '../../common';
import { filterFonts } from './logic';
import { usePopupLayer } from './popupLayer';
import { useAnchoredPosition, usePressOutside } from './usePressOutside';

export interface FontPickerProps {
  value: string;
  onChange: (font: string) => void;
  direction?: 'up' | 'down';
}

// Below this much room under the field, a picker without a direction opens upward.
const ROOM_BELOW_PX = 280;

// A filter field over the installed font families. Typing only filters; a name reaches the setting
// only when it is chosen from the list, so the setting always holds one family name. The list is
// loaded on the first focus, once for the life of the picker; a load that failed says why in the list
// and is tried again the next time the list opens.
export function FontPicker({ value, onChange, direction }: FontPickerProps) {
  const { t } = useTranslation();
  const layer = usePopupLayer();
  const [fonts, setFonts] = useState<string[]>([]);
  const [loading, setLoading] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [text, setText] = useState(value);
  const [open, setOpen] = useState(false);
  const [up, setUp] = useState(direction === 'up');
  const started = useRef(false);
  const field = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);

  useEffect(() => setText(value), [value]);

  const close = () => {
    setOpen(false);
    setText(value);
  };
  usePressOutside([field, list], open, close);
  const position = useAnchoredPosition(field, open, { up, align: 'left' });

  const onFocus = () => {
    const rect = field.current?.getBoundingClientRect();
    setUp(direction ? direction === 'up' : rect !== undefined && window.innerHeight - rect.bottom < ROOM_BELOW_PX);
    setOpen(true);
    if (started.current) return;
    started.current = true;
    setLoading(true);
    setLoadError(null);
    invoke('get_system_fonts')
      .then((names) => setFonts(Array.isArray(names) ? names.filter((n): n is string => typeof n === 'string') : []))
      .catch((e: unknown) => {
        started.current = false;
        setLoadError(errorText(e));
      })
      .finally(() => setLoading(false));
  };

  const choose = (name: string) => {
    onChange(name);
    setText(name);
    setOpen(false);
  };

  const matches = filterFonts(fonts, text);
  return (
    <span className="bq-font-picker">
      <input
        ref={field}
        className="bq-font-field"
        type="text"
        value={text}
        placeholder={t('settings.fontPicker.placeholder')}
        spellCheck={false}
        onFocus={onFocus}
        onChange={(e) => {
          setText(e.target.value);
          setOpen(true);
        }}
        onKeyDown={(e) => {
          // Tab leaves the field: the list goes away as it does for a press elsewhere.
          if (e.key === 'Tab') close();
        }}
      />
      {open &&
        createPortal(
          <div
            ref={list}
            className={`bq-font-list${up ? ' up' : ''}`}
            style={position}
            role="listbox"
            data-testid="font-list"
            // A press in the list never takes the focus from the field.
            onMouseDown={(e) => e.preventDefault()}
          >
            {loading && <div className="bq-font-row muted">{t('settings.fontPicker.loading')}</div>}
            {!loading && loadError !== null && (
              <div className="bq-font-row failed" role="alert">
                {t('settings.fontPicker.failed', { reason: failureText(loadError, t) })}
              </div>
            )}
            {!loading && matches.length === 0 ? (
              <div className="bq-font-row muted" aria-disabled="true">
                {text}
              </div>
            ) : (
              matches.map((name, i) => (
                <div
                  key={`${i}:${name}`}
                  role="option"
                  aria-selected={name === value}
                  className={`bq-font-row${name === value ? ' current' : ''}`}
                  style={{ fontFamily: `"${name.replace(/["\\]/g, '\\$&')}"` }}
                  onMouseDown={(e) => {
                    e.preventDefault();
                    choose(name);
                  }}
                >
                  {name}
                </div>
              ))
            )}
          </div>,
          layer,
        )}
    </span>
  );
}
