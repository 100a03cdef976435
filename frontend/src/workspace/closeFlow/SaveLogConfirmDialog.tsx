// The list of unsaved terminal logs shown before panes close: which to save and in which form.
import { useEffect, useRef } from 'react';
import { useTranslation } from '../../i18n';
import { DialogFrame, SelectBox, ToggleSwitch } from '../../controls';
import { dateTimeText, failureText } from '../../common';
import type { UnsavedLogItem } from './closeFlow';
import { fileNameWithFormat, LOG_FORMATS, type LogFormat } from './logNames';
import './closeFlow.css';

export interface SaveLogConfirmDialogProps {
  isOpen: boolean;
  rows: readonly UnsavedLogItem[];
  error?: string | null;
  onToggle: (paneId: number, checked: boolean) => void;
  onFormatChange: (paneId: number, format: LogFormat) => void;
  onSave: () => unknown;
  onDontSave: () => unknown;
  onCancel: () => void;
}

const FORMAT_OPTIONS = LOG_FORMATS.map((f) => ({ value: f, label: `.${f}` }));

export function SaveLogConfirmDialog(props: SaveLogConfirmDialogProps) {
  const { t, i18n } = useTranslation();
  const latest = useRef(props);
  latest.current = props;

  // Escape cancels wherever the focus is, before any other handler sees it.
  useEffect(() => {
    if (!props.isOpen) return undefined;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      latest.current.onCancel();
    };
    document.addEventListener('keydown', onKey, true);
    return () => document.removeEventListener('keydown', onKey, true);
  }, [props.isOpen]);

  if (!props.isOpen) return null;
  const title = (
    <span className="bq-save-log-title">
      <span>{t('dialog.saveLogConfirm.title')}</span>
      <button type="button" className="bq-save-log-close" aria-label={t('common.cancel')} onClick={() => latest.current.onCancel()}>
        x
      </button>
    </span>
  );
  const buttons = (
    <>
      <button type="button" className="bordered" onClick={() => latest.current.onCancel()}>
        {t('dialog.saveLogConfirm.cancel')}
      </button>
      <button type="button" className="bordered btnDefault" onClick={() => void latest.current.onSave()}>
        {t('dialog.saveLogConfirm.save')}
      </button>
      <button type="button" className="bordered" onClick={() => void latest.current.onDontSave()}>
        {t('dialog.saveLogConfirm.dontSave')}
      </button>
    </>
  );
  return (
    <DialogFrame title={title} buttons={buttons} className="bq-save-log-dialog">
      <p>{t('dialog.saveLogConfirm.messageMultiple')}</p>
      {props.error && (
        <p role="alert" className="bq-save-log-error">
          {t('dialog.saveLogConfirm.saveFailed', { error: failureText(props.error, t) })}
        </p>
      )}
      <div className="bq-save-log-table-wrap">
        <table className="bq-save-log-table">
          <thead>
            <tr>
              <th>{t('dialog.saveLogConfirm.updatedAt')}</th>
              <th>{t('dialog.saveLogConfirm.hostAlias')}</th>
              <th>{t('dialog.saveLogConfirm.fileName')}</th>
              <th>{t('dialog.saveLogConfirm.format')}</th>
              <th>{t('dialog.saveLogConfirm.saveTarget')}</th>
            </tr>
          </thead>
          <tbody>
            {props.rows.map((row) => {
              const name = fileNameWithFormat(row.fileName, row.format);
              return (
                <tr key={row.paneId} data-testid={`unsaved-log-${row.paneId}`}>
                  <td>{dateTimeText(row.updatedAt, i18n.language)}</td>
                  <td>{row.hostAlias || '-'}</td>
                  <td className="bq-save-log-name" title={name}>
                    {name}
                    {row.incompleteAfter !== undefined && (
                      <div className="bq-save-log-incomplete" data-testid="unsaved-log-incomplete">
                        {t('dialog.saveLogConfirm.incomplete', { bytes: row.incompleteAfter.toLocaleString(i18n.language) })}
                      </div>
                    )}
                  </td>
                  <td>
                    <SelectBox
                      aria-label={t('dialog.saveLogConfirm.format')}
                      value={row.format}
                      options={FORMAT_OPTIONS}
                      onChange={(e) => latest.current.onFormatChange(row.paneId, e.target.value as LogFormat)}
                    />
                  </td>
                  <td>
                    <ToggleSwitch
                      aria-label={t('dialog.saveLogConfirm.saveTarget')}
                      checked={row.checked}
                      onChange={(checked) => latest.current.onToggle(row.paneId, checked)}
                    />
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
    </DialogFrame>
  );
}
