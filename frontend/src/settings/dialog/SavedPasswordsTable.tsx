import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { invoke } from '../../bridge';
import { ConfirmDialog } from '../../controls';
import type { PasswordTarget, SavedPasswordEntry } from './commands';

const portText = (port: number) => (port === 0 ? '-' : String(port));
const sameTarget = (a: PasswordTarget, b: PasswordTarget) => a.host === b.host && a.user === b.user && a.port === b.port;

// The saved passwords, one row per host, user and port, each with a delete button behind a
// confirmation. A failed listing leaves the table empty without a message.
export function SavedPasswordsTable({ showTitle = true }: { showTitle?: boolean }) {
  const { t } = useTranslation();
  const [entries, setEntries] = useState<SavedPasswordEntry[]>([]);
  const [confirming, setConfirming] = useState<PasswordTarget | null>(null);

  useEffect(() => {
    let live = true;
    invoke('get_password_entries')
      .then((list) => {
        if (live && Array.isArray(list)) setEntries(list);
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);

  const remove = async (target: PasswordTarget) => {
    await invoke('delete_password_entry', { input: { host: target.host, user: target.user, port: target.port } });
    setEntries((list) => list.filter((e) => !sameTarget(e, target)));
    setConfirming(null);
  };

  return (
    <div className="bq-saved-passwords">
      {showTitle && <h3 className="bq-settings-subheading">{t('settings.passwords.sectionTitle')}</h3>}
      {entries.length === 0 ? (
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
            {entries.map((e) => (
              <tr key={`${e.host}\u0000${e.user}\u0000${e.port}`}>
                <td>{e.host}</td>
                <td>{e.user}</td>
                <td>{portText(e.port)}</td>
                <td>{e.count}</td>
                <td>
                  <button type="button" className="bordered" onClick={() => setConfirming({ host: e.host, user: e.user, port: e.port })}>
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
        message={confirming ? `${confirming.host} / ${confirming.user} / ポート ${portText(confirming.port)} ${t('settings.passwords.deleteDialogMessage')}` : ''}
        confirmText={t('settings.passwords.deleteButton')}
        cancelText={t('common.cancel')}
        onConfirm={() => (confirming ? remove(confirming) : undefined)}
        onCancel={() => setConfirming(null)}
      />
    </div>
  );
}
