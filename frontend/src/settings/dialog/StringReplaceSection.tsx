import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { invoke } from '../../bridge';
import type { ReplaceRule } from '../appSettings';
import { nextRuleId, ruleRowKeys } from './logic';
import type { SectionProps } from './sectionProps';

// Why the output would skip each pattern, as the native engine says: a pattern is asked about once.
// A pattern the backend cannot be asked about is not marked (the answer is unknown, not "invalid").
function usePatternErrors(patterns: readonly string[]): ReadonlyMap<string, string> {
  const [errors, setErrors] = useState<ReadonlyMap<string, string | null>>(new Map());
  const asked = useRef(new Set<string>());
  const key = patterns.join('\u0000');
  useEffect(() => {
    // An answer holds for its pattern whenever it arrives, so none is dropped on a re-render.
    for (const pattern of patterns) {
      if (asked.current.has(pattern)) continue;
      asked.current.add(pattern);
      invoke('check_replace_pattern', { pattern })
        .then((reason) => setErrors((m) => new Map(m).set(pattern, reason)))
        .catch(() => asked.current.delete(pattern));
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  const found = new Map<string, string>();
  for (const [pattern, reason] of errors) if (reason !== null) found.set(pattern, reason);
  return found;
}

// The replace rules as a table. A new rule's id is the current time in milliseconds, but always past
// the last id this section gave (which starts at the time the section was shown).
export function StringReplaceSection({ settings, change }: SectionProps) {
  const { t } = useTranslation();
  const lastIssued = useRef<number | null>(null);
  if (lastIssued.current === null) lastIssued.current = Date.now();

  const rules = settings.replace_rules;
  const editRules = (fn: (rules: ReplaceRule[]) => ReplaceRule[]) => change((s) => ({ ...s, replace_rules: fn(s.replace_rules) }));
  const edit = (index: number, changes: Partial<ReplaceRule>) => editRules((list) => list.map((r, i) => (i === index ? { ...r, ...changes } : r)));
  const add = () => {
    const id = nextRuleId(lastIssued.current ?? 0, Date.now());
    lastIssued.current = id;
    editRules((list) => [...list, { id, from: '', use_regex: false, to: '', enabled: true }]);
  };
  const keys = ruleRowKeys(rules);
  const patternErrors = usePatternErrors(rules.filter((r) => r.enabled && r.use_regex && r.from !== '').map((r) => r.from));
  const errorOf = (rule: ReplaceRule) => (rule.enabled && rule.use_regex ? patternErrors.get(rule.from) : undefined);

  return (
    <>
      <table className="bq-settings-table bq-replace-table">
        <thead>
          <tr>
            <th>{t('settings.replace.colEnabled')}</th>
            <th>{t('settings.replace.colFrom')}</th>
            <th>{t('settings.replace.colRegex')}</th>
            <th>{t('settings.replace.colTo')}</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {rules.map((rule, i) => {
            const invalid = errorOf(rule);
            return (
            <tr key={keys[i]} className={rule.enabled ? undefined : 'disabled'} data-rule-id={rule.id}>
              <td>
                <input type="checkbox" aria-label={t('settings.replace.colEnabled')} checked={rule.enabled} onChange={(e) => edit(i, { enabled: e.target.checked })} />
              </td>
              <td>
                <input
                  type="text"
                  aria-label={t('settings.replace.colFrom')}
                  aria-invalid={invalid !== undefined}
                  title={invalid !== undefined ? t('settings.replace.invalid', { reason: invalid }) : undefined}
                  className={invalid !== undefined ? 'invalid' : undefined}
                  value={rule.from}
                  disabled={!rule.enabled}
                  onChange={(e) => edit(i, { from: e.target.value })}
                />
                {invalid !== undefined && (
                  <div className="bq-replace-invalid" role="alert">
                    {t('settings.replace.invalid', { reason: invalid })}
                  </div>
                )}
              </td>
              <td>
                <input type="checkbox" aria-label={t('settings.replace.colRegex')} checked={rule.use_regex} disabled={!rule.enabled} onChange={(e) => edit(i, { use_regex: e.target.checked })} />
              </td>
              <td>
                <input type="text" aria-label={t('settings.replace.colTo')} value={rule.to} disabled={!rule.enabled} onChange={(e) => edit(i, { to: e.target.value })} />
              </td>
              <td>
                <button type="button" className="bq-icon-button" aria-label={t('settings.replace.remove')} title={t('settings.replace.remove')} onClick={() => editRules((list) => list.filter((_, j) => j !== i))}>
                  ✕
                </button>
              </td>
            </tr>
            );
          })}
        </tbody>
      </table>
      <button type="button" className="bordered bq-replace-add" onClick={add}>
        {t('settings.replace.add')}
      </button>
    </>
  );
}
