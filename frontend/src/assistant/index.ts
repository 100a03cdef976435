// The assistant area: the AI panel, the Ctrl+/ request dialog, the file preview and the command
// suggestions under each terminal pane, plugged into the workspace's slots.
// The panels and the request dialog are fetched when first drawn.
import { lazyPart } from '../controls';
import { registerWorkspaceSlots } from '../workspace';
import { AutocompleteOverlay } from './AutocompleteOverlay';
import { autocomplete, conversation } from './instance';

export { AutocompleteOverlay } from './AutocompleteOverlay';
export { SuggestionList } from './SuggestionList';
export type { SuggestionListProps } from './SuggestionList';

// The password capture tells autocomplete which panes are at a password prompt.
export function setPasswordCaptureCheck(check: (paneId: number) => boolean): void {
  autocomplete.isCapturingPassword = check;
}

conversation.listen();
autocomplete.attach();
registerWorkspaceSlots({
  assistantPanel: lazyPart(() => import('./AiPanel').then((m) => m.AiPanel)),
  filePreviewPanel: lazyPart(() => import('./FilePreviewPanel').then((m) => m.FilePreviewPanel)),
  llmInputDialog: lazyPart(() => import('./LlmInputDialog').then((m) => m.LlmInputDialog)),
  paneOverlay: AutocompleteOverlay,
});
