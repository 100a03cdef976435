// The assistant area: the AI panel, the Ctrl+/ request dialog, the file preview and the command
// suggestions under each terminal pane, plugged into the workspace's slots.
import { registerWorkspaceSlots } from '../workspace';
import { AiPanel } from './AiPanel';
import { AutocompleteOverlay } from './AutocompleteOverlay';
import { FilePreviewPanel } from './FilePreviewPanel';
import { autocomplete, conversation } from './instance';
import { LlmInputDialog } from './LlmInputDialog';

export { SuggestionList } from './SuggestionList';
export type { SuggestionListProps } from './SuggestionList';

conversation.listen();
autocomplete.attach();
registerWorkspaceSlots({
  assistantPanel: AiPanel,
  filePreviewPanel: FilePreviewPanel,
  llmInputDialog: LlmInputDialog,
  paneOverlay: AutocompleteOverlay,
});
