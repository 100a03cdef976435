import { useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { HexColorInput, HexColorPicker } from 'react-colorful';
import { useTranslation } from 'react-i18next';
import { hexToRgb, normalizeHex, rgbToHex } from './logic';
import { usePopupLayer } from './popupLayer';
import { useAnchoredPosition, usePressOutside } from './usePressOutside';

export interface ColorFieldProps {
  value: string;
  onChange: (color: string) => void;
}

const PALETTE = [
  '#000000', '#444444', '#888888', '#cccccc', '#ffffff', '#e74c3c', '#e67e22', '#f1c40f',
  '#2ecc71', '#1abc9c', '#3498db', '#2e3440', '#8888ff', '#9b59b6', '#e91e63', '#1e1e1e',
];

// A swatch with the colour text beside it. The swatch opens a compact picker under the field, at its
// right edge; the picker is drawn outside the form row's label, so that a click in it does not count
// as a click on the row. A drag on the picker's area is one pick, sent when the mouse or finger lets go (not at
// every move, since each pick rewrites the settings file); a swatch, the hex field or an RGB field
// send at once. The picker stays open until a mouse press outside the field.
export function ColorField({ value, onChange }: ColorFieldProps) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [draft, setDraft] = useState(value);
  const layer = usePopupLayer();
  const root = useRef<HTMLSpanElement>(null);
  const popover = useRef<HTMLDivElement>(null);
  const pending = useRef<string | null>(null);
  const latest = useRef({ value, onChange });
  latest.current = { value, onChange };

  useEffect(() => setDraft(value), [value]);
  usePressOutside([root, popover], open, () => setOpen(false));
  const position = useAnchoredPosition(root, open, { up: false, align: 'right' });

  const send = (color: string) => {
    const hex = normalizeHex(color);
    if (hex === null) return;
    setDraft(hex);
    if (hex !== latest.current.value.toLowerCase()) latest.current.onChange(hex);
  };

  // The area's drag ends wherever the pointer is let go, so listen on the window for its end.
  const startDrag = () => {
    const finish = () => {
      window.removeEventListener('mouseup', finish);
      window.removeEventListener('touchend', finish);
      if (pending.current !== null) send(pending.current);
      pending.current = null;
    };
    window.addEventListener('mouseup', finish);
    window.addEventListener('touchend', finish);
  };

  const rgb = hexToRgb(draft);
  const setChannel = (i: number, text: string) => {
    const n = Number.parseInt(text, 10);
    if (Number.isNaN(n)) return;
    const next = [...rgb];
    next[i] = n;
    send(rgbToHex(next));
  };

  return (
    <span className="bq-color-field" ref={root}>
      <button
        type="button"
        className="bq-color-swatch"
        style={{ background: value }}
        title={t('settings.colorField.open')}
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      />
      <span className="bq-color-text">{value}</span>
      {open &&
        createPortal(
        <div ref={popover} className="bq-color-popover" style={position} data-testid="color-popover">
          <div
            onMouseDown={startDrag}
            onTouchStart={startDrag}
            onKeyUp={() => {
              if (pending.current !== null) send(pending.current);
              pending.current = null;
            }}
          >
            <HexColorPicker
              color={normalizeHex(draft) ?? '#000000'}
              onChange={(c) => {
                pending.current = c;
                setDraft(c);
              }}
            />
          </div>
          <div className="bq-color-palette">
            {PALETTE.map((c) => (
              <button key={c} type="button" className="bq-color-palette-swatch" style={{ background: c }} title={c} aria-label={c} onClick={() => send(c)} />
            ))}
          </div>
          <div className="bq-color-inputs">
            <label>
              {t('settings.colorField.hex')}
              <HexColorInput color={normalizeHex(draft) ?? ''} onChange={send} prefixed />
            </label>
            {(['R', 'G', 'B'] as const).map((ch, i) => (
              <label key={ch}>
                {ch}
                <input type="text" inputMode="numeric" value={rgb[i]} onChange={(e) => setChannel(i, e.target.value)} />
              </label>
            ))}
          </div>
        </div>,
          layer,
        )}
    </span>
  );
}
