// The key files that move with a host into another folder, each with a check box.
import { useState } from 'react';
import { useTranslation } from '../i18n';
import { DialogFrame, usePageKeysIn } from './dialogParts';
import type { MovableKeyFile } from './commands';
import { ErrorText, useCommandRun } from './dialogBits';
import { useReturnFocus } from './dialogFocus';

export interface KeyMoveChoice {
  key_path: string;
  dest_path: string;
  move_it: boolean;
}

export function KeyMoveDialog({ files, onConfirm, onCancel }: { files: MovableKeyFile[]; onConfirm: (c: KeyMoveChoice[]) => Promise<void>; onCancel: () => void }) {
  const { t } = useTranslation();
  useReturnFocus();
  const [checked, setChecked] = useState<boolean[]>(() => files.map(() => true));
  const { busy, error, run } = useCommandRun();

  const confirm = () => run(() => onConfirm(files.map((f, i) => ({ key_path: f.key_path, dest_path: f.dest_path, move_it: checked[i] }))));
  usePageKeysIn(true, (e) => {
    if (e.key !== 'Enter' && e.key !== 'Escape') return;
    e.preventDefault();
    e.stopPropagation();
    if (e.key === 'Escape') onCancel();
    else void confirm();
  });

  return (
    <DialogFrame
      title={t('sessionPanel.keyMoveDialog.title')}
      className="bq-session-dialog"
      buttons={
        <>
          <button type="button" className="bordered" onClick={onCancel}>
            {t('sessionPanel.cancel')}
          </button>
          <button type="button" className="bordered btnDefault" disabled={busy} onClick={() => void confirm()}>
            {t('sessionPanel.keyMoveDialog.confirmButton')}
          </button>
        </>
      }
    >
      <p>{t('sessionPanel.keyMoveDialog.description')}</p>
      <ul className="bq-key-move-list" data-testid="key-move-list">
        {files.map((f, i) => (
          <li key={f.key_path}>
            <label>
              <input
                type="checkbox"
                autoFocus={i === 0}
                checked={checked[i]}
                onChange={(e) => setChecked((c) => c.map((v, k) => (k === i ? e.target.checked : v)))}
              />
              <code>{f.key_path}</code> → <code>{f.dest_path}</code>
            </label>
            {f.public_key_path && f.public_dest_path && (
              <div className="bq-session-note">{t('sessionPanel.keyMoveDialog.publicKeyIncluded', { from: f.public_key_path, to: f.public_dest_path })}</div>
            )}
            {f.certificate_path && f.certificate_dest_path && (
              <div className="bq-session-note">{t('sessionPanel.keyMoveDialog.certificateIncluded', { from: f.certificate_path, to: f.certificate_dest_path })}</div>
            )}
            {f.shared_hosts.length > 0 && (
              <div className="bq-session-warning">{t('sessionPanel.keyMoveDialog.sharedWarning', { hosts: f.shared_hosts.join(', ') })}</div>
            )}
          </li>
        ))}
      </ul>
      <ErrorText text={error} />
    </DialogFrame>
  );
}
