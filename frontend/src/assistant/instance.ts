// The page's one conversation, autocomplete and active preview file, tied to the workspace.
import { workspace } from '../workspace';
import { StateCell } from '../common';
import { Autocomplete } from './autocomplete';
import { Conversation } from './conversation';
import type { PreviewFile } from './previewFiles';

export const autocomplete = new Autocomplete(workspace);

export const conversation = new Conversation({
  baseUrl: () => workspace.settings?.llm_base_url ?? '',
  openPanel: () => workspace.togglePanel('assistant', true),
  onRequestStart: (paneId) => autocomplete.hideForRequest(paneId),
});

// The file in the preview's active tab, offered to the assistant as an attachment.
export const previewStore = new StateCell<PreviewFile | null>(null);
