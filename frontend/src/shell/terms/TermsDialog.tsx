import { useId, useMemo, useRef, useState } from 'react';
import { i18n } from '../../i18n';
import { useTabTrap } from '../../controls/pageKeys';
import { formatTermsDate, TERMS_VERSION } from './termsVersion';
import './terms.css';

interface TermsSection {
  title: string;
  paragraphs: string[];
  items?: string[];
}

export interface TermsDialogProps {
  language: string;
  onLanguageChange: (language: string) => void;
  onAccept: (language: string) => void;
}

// Covers everything until the current terms are accepted. Its language is its own: Japanese for
// "ja", English for anything else.
export function TermsDialog({ language, onLanguageChange, onAccept }: TermsDialogProps) {
  const lang = language === 'ja' ? 'ja' : 'en';
  const t = useMemo(() => i18n.getFixedT(lang), [lang]);
  const [agreed, setAgreed] = useState(false);
  const titleId = useId();
  const selectId = useId();
  const boxRef = useRef<HTMLDivElement>(null);
  const sections = t('terms.sections', { returnObjects: true }) as unknown as TermsSection[];

  useTabTrap(boxRef);

  return (
    <div className="bq-terms-overlay">
      <div ref={boxRef} className="bq-terms" role="dialog" aria-modal="true" aria-labelledby={titleId} lang={lang}>
        <div className="bq-terms-header">
          <h2 id={titleId}>{t('terms.title')}</h2>
          <label htmlFor={selectId} className="bq-terms-lang">
            {t('terms.languageLabel')}
          </label>
          <select id={selectId} value={lang} onChange={(e) => onLanguageChange(e.target.value)}>
            <option value="en">{t('terms.languages.en')}</option>
            <option value="ja">{t('terms.languages.ja')}</option>
          </select>
        </div>
        <p className="bq-terms-version">{t('terms.versionLine', { date: formatTermsDate(lang), version: TERMS_VERSION })}</p>
        <p>{t('terms.intro')}</p>
        <div className="bq-terms-body" tabIndex={0} role="document" aria-label={t('terms.title')}>
          {Array.isArray(sections) &&
            sections.map((s) => (
              <section key={s.title}>
                <h3>{s.title}</h3>
                {s.paragraphs.map((p) => (
                  <p key={p}>{p}</p>
                ))}
                {s.items && (
                  <ul>
                    {s.items.map((i) => (
                      <li key={i}>{i}</li>
                    ))}
                  </ul>
                )}
              </section>
            ))}
        </div>
        <label className="bq-terms-agree">
          <input type="checkbox" checked={agreed} onChange={(e) => setAgreed(e.target.checked)} />
          <span>{t('terms.agree')}</span>
        </label>
        <div className="bq-terms-buttons">
          <button type="button" className="bordered btnDefault" disabled={!agreed} onClick={() => onAccept(lang)}>
            {t('terms.accept')}
          </button>
        </div>
      </div>
    </div>
  );
}
