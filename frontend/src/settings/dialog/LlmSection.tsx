import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { errorText, invoke } from '../../bridge';
import { failureText } from '../../common';
import { FormRow, SelectBox, ToggleSwitch } from '../../controls';
import { modelOptions, withValueInForce } from './logic';
import { NumberSpinner } from './NumberSpinner';
import { set, type SectionProps } from './sectionProps';

const RESPONSE_LANGUAGES: ReadonlyArray<[string, string]> = [
  ['en', 'English'],
  ['ja', '日本語'],
  ['zh-CN', '简体中文'],
  ['zh-TW', '繁體中文'],
  ['ko', '한국어'],
  ['es', 'Español'],
  ['fr', 'Français'],
  ['de', 'Deutsch'],
  ['pt', 'Português'],
  ['it', 'Italiano'],
  ['ru', 'Русский'],
];

// The assistant's settings. The model names are loaded only by the reload button; a chat model left
// empty takes the first name loaded.
export function LlmSection({ settings, change }: SectionProps) {
  const { t } = useTranslation();
  const [loaded, setLoaded] = useState<string[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');

  const reload = () => {
    setBusy(true);
    setError('');
    invoke('list_llm_models', { input: { base_url: settings.llm_base_url, api_key: settings.llm_api_key } })
      .then((names) => {
        const list = Array.isArray(names) ? names.filter((n): n is string => typeof n === 'string') : [];
        setLoaded(list);
        if (list.length > 0) change((s) => (s.llm_model === '' ? { ...s, llm_model: list[0] } : s));
      })
      .catch((e: unknown) => setError(t('settings.llm.modelsFailed', { reason: failureText(errorText(e), t) })))
      .finally(() => setBusy(false));
  };

  const models = modelOptions(settings.llm_model, settings.llm_autocomplete_model, loaded).map((m) => ({ value: m, label: m }));
  const chatOptions = settings.llm_model === '' ? [{ value: '', label: t('settings.llm.autoSelectModel') }, ...models] : models;
  const languages = [{ value: 'app', label: t('settings.llm.appLanguage') }, ...RESPONSE_LANGUAGES.map(([value, label]) => ({ value, label }))];

  return (
    <>
      <FormRow label={t('settings.llm.enable')}>
        <ToggleSwitch checked={settings.enable_llm_input} onChange={(v) => change(set({ enable_llm_input: v }))} />
      </FormRow>
      <FormRow label={t('settings.llm.baseUrl')} controlClassName="bq-llm-url">
        <input type="text" className="bq-settings-input" value={settings.llm_base_url} spellCheck={false} onChange={(e) => change(set({ llm_base_url: e.target.value }))} />
        <button type="button" className="bq-icon-button" title={t('settings.llm.reloadModels')} aria-label={t('settings.llm.reloadModels')} disabled={busy} onClick={reload}>
          ⟳
        </button>
      </FormRow>
      <FormRow label={t('settings.llm.chatModel')}>
        <SelectBox value={settings.llm_model} options={chatOptions} onChange={(e) => change(set({ llm_model: e.target.value }))} />
      </FormRow>
      {error !== '' && (
        <p className="bq-settings-error" role="alert">
          {error}
        </p>
      )}
      <FormRow label={t('settings.llm.apiKey')}>
        <input type="password" className="bq-settings-input" value={settings.llm_api_key} autoComplete="off" onChange={(e) => change(set({ llm_api_key: e.target.value }))} />
      </FormRow>
      <FormRow label={t('settings.llm.contextSize')}>
        <NumberSpinner value={settings.llm_context_size} min={1} max={131072} onChange={(v) => change(set({ llm_context_size: v }))} />
      </FormRow>
      <FormRow label={t('settings.llm.responseLanguage')}>
        <SelectBox
          value={settings.llm_response_language}
          options={withValueInForce(languages, settings.llm_response_language)}
          onChange={(e) => change(set({ llm_response_language: e.target.value }))}
        />
      </FormRow>
      <hr className="bq-settings-divider" />
      <h3 className="bq-settings-subheading">{t('settings.llm.autocompleteHeading')}</h3>
      <FormRow label={t('settings.llm.enableAutocomplete')}>
        <ToggleSwitch checked={settings.enable_autocomplete} onChange={(v) => change(set({ enable_autocomplete: v }))} />
      </FormRow>
      <FormRow label={t('settings.llm.autocompleteModel')}>
        <SelectBox
          value={settings.llm_autocomplete_model}
          options={[{ value: '', label: t('settings.llm.autocompleteNone') }, ...models]}
          onChange={(e) => change(set({ llm_autocomplete_model: e.target.value }))}
        />
      </FormRow>
      <FormRow label={t('settings.llm.autocompleteDelay')}>
        <NumberSpinner value={settings.llm_autocomplete_delay_ms} min={100} max={5000} onChange={(v) => change(set({ llm_autocomplete_delay_ms: v }))} />
      </FormRow>
      <FormRow label={t('settings.llm.historyLines')}>
        <NumberSpinner value={settings.llm_terminal_history_lines} min={1} max={1000} onChange={(v) => change(set({ llm_terminal_history_lines: v }))} />
      </FormRow>
    </>
  );
}
