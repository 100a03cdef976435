import { useTranslation } from 'react-i18next';

// Covers the page once a newer page (a reload, another tab) took the panes over: this one no longer
// talks to the backend, and nothing typed here would reach a pane.
export function PageReplaced() {
  const { t } = useTranslation();
  return (
    <div className="bq-page-replaced" role="alert" data-testid="page-replaced">
      <div className="bq-page-replaced-box">
        <h2>{t('pageReplaced.title')}</h2>
        <p>{t('pageReplaced.message')}</p>
      </div>
    </div>
  );
}
