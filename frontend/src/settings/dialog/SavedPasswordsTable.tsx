import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { errorText, invoke } from '../../bridge';
import { failureText } from '../../common';
import { ConfirmDialog } from '../../controls';
import type { PasswordTarget, SavedPasswordEntry } from './commands';

const portText = (port: number) => (port === 0 ? '-' : String(port));
const sameTarget = (a: PasswordTarget, b: PasswordTarget) => a.host === b.host && a.user === b.user && a.port === b.port;

// The saved passwords, one row per host, user and port, each with a delete button behind a
// confirmation. A listing that failed (a locked or missing keyring, say) says why with a retry instead
// of claiming there are none; a delete that failed keeps its confirmation open with the reason, so
// confirming again retries.
export function SavedPasswordsTable({ showTitle = true }: { showTitle?: boolean }) {
  const { t } = useTranslation();
  const [entries, setEntries] = useState<SavedPasswordEntry[] | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<PasswordTarget | null>(null);
  const [deleteError, setDeleteError] = useState<string | null>(null);
  const live = useRef(true);

  const load = useCallback(() => {
    setLoadError(null);
    invoke('get_password_entries')
      .then((list) => {
        if (!live.current) return;
        setEntries(Array.isArray(list) ? list : []);
      })
      .catch((e: unknown) => {
        if (live.current) setLoadError(errorText(e));
      });
  }, []);

  useEffect(() => {
    live.current = true;
    load();
    return () => {
      live.current = false;
    };
  }, [load]);

  const ask = (target: PasswordTarget | null) => {
    setDeleteError(null);
    setConfirming(target);
  };

  const remove = async (target: PasswordTarget) => {
    try {
      await invoke('delete_password_entry', { input: { host: target.host, user: target.user, port: target.port } });
    } catch (e) {
      if (live.current) setDeleteError(errorText(e));
      return;
    }
    setEntries((list) => (list ?? []).filter((e) => !sameTarget(e, target)));
    ask(null);
  };

  const list = entries ?? [];
  return (
    <div className="bq-saved-passwords">
      {showTitle && <h3 className="bq-settings-subheading">{t('settings.passwords.sectionTitle')}</h3>}
      {loadError !== null ? (
        <p className="bq-settings-load-failed" role="alert">
          {t('settings.passwords.loadFailed', { reason: failureText(loadError, t) })}{' '}
          <button type="button" className="bordered" onClick={load}>
            {t('common.retry')}
          </button>
        </p>
      ) : entries === null ? null : list.length === 0 ? (
        <p className="bq-settings-muted">{t('settings.passwords.emptyMessage')}</p>
      ) : (
        <table className="bq-settings-table">
          <thead>
            <tr>
              <th>{t('settings.passwords.colHost')}</th>
              <th>{t('settings.passwords.colUser')}</th>
              <th>{t('settings.passwords.colPort')}</th>
              <th>{t('settings.passwords.colCount')}</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {list.map((e) => (
              <tr key={`${e.host}\u0000${e.user}\u0000${e.port}`}>
                <td>{e.host}</td>
                <td>{e.user}</td>
                <td>{portText(e.port)}</td>
                <td>{e.count}</td>
                <td>
                  <button type="button" className="bordered" onClick={() => ask({ host: e.host, user: e.user, port: e.port })}>
                    {t('settings.passwords.deleteButton')}
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <ConfirmDialog
        isOpen={confirming !== null}
        isDangerous
        title={t('settings.passwords.deleteDialogTitle')}
        message={
          confirming ? (
            <>
              {`${confirming.host} / ${confirming.user} / ポート ${portText(confirming.port)} ${t('settings.passwords.deleteDialogMessage')}`}
              {deleteError !== null && (
                <span role="alert" className="bq-settings-delete-failed">
                  <br />
                  {t('settings.passwords.deleteFailed', { reason: failureText(deleteError, t) })}
                </span>
              )}
            </>
          ) : (
            ''
          )
        }
        confirmText={t('settings.passwords.deleteButton')}
        cancelText={t('common.cancel')}
        onConfirm={() => (confirming ? remove(confirming) : undefined)}
        onCancel={() => ask(null)}
      />
    </div>
  );
}
