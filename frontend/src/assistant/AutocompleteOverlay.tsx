// The command suggestions of one terminal pane.
import { useSyncExternalStore } from 'react';
import { useTranslation } from '../i18n';
import { autocomplete } from './instance';
import { SuggestionList } from './SuggestionList';

export function AutocompleteOverlay({ paneId }: { paneId: number }) {
  const { t } = useTranslation();
  const o = useSyncExternalStore(autocomplete.subscribe, () => autocomplete.overlay(paneId));
  return (
    <SuggestionList
      suggestions={o.suggestions}
      prefix={o.prefix}
      message={o.message ? t(`autocomplete.${o.message}`) : null}
      visible={o.visible}
      onSelect={(s) => autocomplete.choose(paneId, s)}
      onDismiss={() => autocomplete.dismiss(paneId)}
    />
  );
}
