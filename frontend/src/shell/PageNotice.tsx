import { useTranslation } from 'react-i18next';

// Covers the page when nothing typed here would reach a pane: a newer page (a reload, another tab)
// took the panes over and this one no longer talks to the backend ('replaced'), or the program behind
// the page stopped and its panes are dead ('lost'; it goes once the program answers again).
export function PageNotice({ kind }: { kind: 'replaced' | 'lost' }) {
  const { t } = useTranslation();
  const key = kind === 'replaced' ? 'pageReplaced' : 'connectionLost';
  return (
    <div className="bq-page-replaced" role="alert" data-testid={kind === 'replaced' ? 'page-replaced' : 'connection-lost'}>
      <div className="bq-page-replaced-box">
        <h2>{t(`${key}.title`)}</h2>
        <p>{t(`${key}.message`)}</p>
      </div>
    </div>
  );
}
