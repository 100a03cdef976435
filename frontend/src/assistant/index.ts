// The assistant area: the AI panel, the Ctrl+/ request dialog, the file preview and the command
// suggestions under each terminal pane, plugged into the workspace's slots.
import { registerWorkspaceSlots } from '../workspace';
import { AiPanel } from './AiPanel';
import { AutocompleteOverlay } from './AutocompleteOverlay';
import { FilePreviewPanel } from './FilePreviewPanel';
import { autocomplete, conversation } from './instance';
import { LlmInputDialog } from './LlmInputDialog';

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
  assistantPanel: AiPanel,
  filePreviewPanel: FilePreviewPanel,
  llmInputDialog: LlmInputDialog,
  paneOverlay: AutocompleteOverlay,
});
