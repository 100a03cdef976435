// What the session panel shows above its tree: why the hosts could not be read (with a retry), what
// it cannot show of the files ssh reads (each note naming its file and line), the notice that the
// config files changed on disk, the reorder mode's help (or why saving the order failed) with its buttons, and the filter.
import { failureText } from '../common';
import { useTranslation } from '../i18n';
import type { SshTreeNote } from './commands';
import type { PanelState, SessionPanelStore } from './panelStore';

function noteText(n: SshTreeNote, t: ReturnType<typeof useTranslation>['t']): string {
  return n.line > 0 ? t('sessionPanel.treeNote', { file: n.file, line: n.line, message: n.message }) : t('sessionPanel.treeNoteFile', { file: n.file, message: n.message });
}

export function PanelBanners({ store, state, loadError, notes }: { store: SessionPanelStore; state: PanelState; loadError: string | null; notes: readonly SshTreeNote[] }) {
  const { t } = useTranslation();
  const { reorder, query } = state;
  return (
    <>
      {loadError !== null && (
        <div className="bq-session-banner" data-testid="session-load-failed">
          <span role="alert" className="bq-session-error">
            {t('sessionPanel.loadFailed', { reason: failureText(loadError, t) })}
          </span>
          <button type="button" className="bordered" onClick={() => void store.reload()}>
            {t('common.retry')}
          </button>
        </div>
      )}
      {notes.length > 0 && (
        <div className="bq-session-banner bq-session-notes" role="status" data-testid="session-tree-notes">
          <ul>
            {notes.map((n, i) => (
              <li key={i} className="bq-session-warning">
                {noteText(n, t)}
              </li>
            ))}
          </ul>
        </div>
      )}
      {state.changed && (
        <div className="bq-session-banner" role="status" data-testid="ssh-config-changed">
          <span>{t('sessionPanel.sshConfigChanged')}</span>
          <button type="button" className="bordered" onClick={() => void store.reload()}>
            {t('sessionPanel.reload')}
          </button>
        </div>
      )}
      {reorder && (
        <div className="bq-session-banner" data-testid="reorder-banner">
          {reorder.error ? (
            <span role="alert" className="bq-session-error">
              {failureText(reorder.error, t)}
            </span>
          ) : (
            <span>{t('sessionPanel.reorder.help')}</span>
          )}
          <button type="button" className="bordered" onClick={() => store.cancelReorder()}>
            {t('sessionPanel.cancel')}
          </button>
          <button type="button" className="bordered btnDefault" onClick={() => void store.saveOrder()}>
            {t('sessionPanel.save')}
          </button>
        </div>
      )}
      <div className="bq-session-filter">
        <input
          type="search"
          value={query}
          disabled={reorder !== null}
          aria-label={t('sessionPanel.filter.label')}
          placeholder={t('sessionPanel.filter.placeholder')}
          onChange={(e) => store.setQuery(e.target.value)}
        />
        {query !== '' && (
          <button type="button" className="bq-icon-button" aria-label={t('sessionPanel.filter.clear')} title={t('sessionPanel.filter.clear')} onClick={() => store.setQuery('')}>
            ✕
          </button>
        )}
      </div>
    </>
  );
}
