// The permission bits, owner and group of one or more entries. The dialog answers the octal text and
// the owner and group fields as typed; the flow decides what of it is sent.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { DialogFrame, usePageKeys } from '../controls';
import { flagsFromAttributes, flagsFromOctal, octalFromFlags, type PermissionFlags } from './permissions';

export interface FilePropertiesDialogProps {
  isOpen: boolean;
  filePath: string;
  fileName: string;
  currentMode: string;
  // False when the listing gave no mode: the dialog says so and offers no bits to change.
  modeKnown: boolean;
  currentOwner: string;
  currentGroup: string;
  onConfirm: (octal: string, owner: string, group: string) => unknown;
  onCancel: () => void;
}

const CLASSES = ['permOwner', 'permGroup', 'permOthers'] as const;
const BITS = ['permRead', 'permWrite', 'permExecute'] as const;

export function FilePropertiesDialog(props: FilePropertiesDialogProps) {
  const { isOpen, filePath, fileName, currentMode, modeKnown, currentOwner, currentGroup } = props;
  const { t } = useTranslation();
  const [flags, setFlags] = useState<PermissionFlags>(() => flagsFromAttributes(currentMode));
  const [octal, setOctal] = useState(() => octalFromFlags(flagsFromAttributes(currentMode)));
  const [owner, setOwner] = useState(currentOwner);
  const [group, setGroup] = useState(currentGroup);
  const latest = useRef({ props, octal, owner, group });
  latest.current = { props, octal, owner, group };

  useEffect(() => {
    if (!isOpen) return;
    const f = flagsFromAttributes(currentMode);
    setFlags(f);
    setOctal(octalFromFlags(f));
    setOwner(currentOwner);
    setGroup(currentGroup);
  }, [isOpen, currentMode, currentOwner, currentGroup]);

  const confirm = () => {
    const l = latest.current;
    void Promise.resolve(l.props.onConfirm(l.octal, l.owner, l.group)).catch((e: unknown) => console.error('[FilePropertiesDialog] confirm failed:', String(e)));
  };

  usePageKeys(isOpen, (e) => {
    if (e.key !== 'Enter' && e.key !== 'Escape') return;
    e.preventDefault();
    e.stopPropagation();
    if (e.key === 'Enter') confirm();
    else latest.current.props.onCancel();
  });

  const toggle = (i: number) => {
    const next = flags.map((f, j) => (j === i ? !f : f));
    setFlags(next);
    setOctal(octalFromFlags(next));
  };

  const editOctal = (text: string) => {
    const kept = text.slice(0, 3);
    setOctal(kept);
    if (/^[0-7]+$/.test(kept)) setFlags(flagsFromOctal(kept));
  };

  if (!isOpen) return null;
  return (
    <DialogFrame
      title={t('filerPane.propertiesDialogTitle')}
      className="bq-filer-properties"
      buttons={
        <>
          <button type="button" className="bordered" onClick={() => props.onCancel()}>
            {t('common.cancel')}
          </button>
          <button type="button" className="bordered btnDefault" onClick={confirm}>
            {t('common.ok')}
          </button>
        </>
      }
    >
      <div className="bq-filer-properties-path" data-testid="properties-path">
        {filePath}
      </div>
      <div className="bq-filer-properties-name" data-testid="properties-name">
        {fileName}
      </div>
      <div className="bq-filer-properties-section">{t('filerPane.permissions')}</div>
      {!modeKnown && (
        <div className="bq-filer-properties-unknown" data-testid="properties-mode-unknown">
          {t('filerPane.modeUnknown')}
        </div>
      )}
      <table className="bq-filer-properties-bits">
        <thead>
          <tr>
            <th />
            {BITS.map((b) => (
              <th key={b}>{t(`filerPane.${b}`)}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {CLASSES.map((c, ci) => (
            <tr key={c}>
              <th>{t(`filerPane.${c}`)}</th>
              {BITS.map((b, bi) => (
                <td key={b}>
                  <input type="checkbox" aria-label={`${t(`filerPane.${c}`)} ${t(`filerPane.${b}`)}`} disabled={!modeKnown} checked={modeKnown && flags[ci * 3 + bi]} onChange={() => toggle(ci * 3 + bi)} />
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
      <label className="bq-filer-properties-row">
        {t('filerPane.octal')}:
        <input data-testid="properties-octal" value={modeKnown ? octal : ''} disabled={!modeKnown} maxLength={3} placeholder={modeKnown ? '755' : ''} onChange={(e) => editOctal(e.target.value)} />
      </label>
      <div className="bq-filer-properties-section">{t('filerPane.ownershipLabel')}</div>
      <label className="bq-filer-properties-row">
        {t('filerPane.ownerLabel')}:
        <input data-testid="properties-owner" value={owner} placeholder="root" onChange={(e) => setOwner(e.target.value)} />
      </label>
      <label className="bq-filer-properties-row">
        {t('filerPane.groupLabel')}:
        <input data-testid="properties-group" value={group} placeholder="wheel" onChange={(e) => setGroup(e.target.value)} />
      </label>
    </DialogFrame>
  );
}
