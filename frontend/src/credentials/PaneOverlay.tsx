// Under each terminal pane: the saved passwords while that pane's prompt offers them, else the
// assistant's command suggestions. One list at a time, so their keys never compete.
import { useMemo, useSyncExternalStore } from 'react';
import { AutocompleteOverlay, SuggestionList } from '../assistant';
import { KeyIcon } from '../controls';
import { passwordCapture } from './instance';

export function PaneOverlay({ paneId }: { paneId: number }) {
  const suggestion = useSyncExternalStore(passwordCapture.subscribe, () => passwordCapture.suggestion);
  // One object per place, so two equal prompt texts still choose their own password.
  const rows = useMemo(
    () => (suggestion?.prompts ?? []).map((p) => ({ replacement: p, replace_entire_input: true })),
    [suggestion],
  );
  if (suggestion?.paneId !== paneId) return <AutocompleteOverlay paneId={paneId} />;
  return (
    <SuggestionList
      suggestions={rows}
      prefix=""
      message={null}
      visible
      marker={<KeyIcon className="bq-suggestion-marker" size={12} data-testid="password-key-icon" />}
      onSelect={(s) => passwordCapture.choose(rows.indexOf(s))}
      onDismiss={() => passwordCapture.dismiss()}
    />
  );
}
