// The page's one conversation, autocomplete and active preview file, tied to the workspace.
import { workspace } from '../workspace';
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
let activePreview: PreviewFile | null = null;
const previewListeners = new Set<() => void>();
export const previewStore = {
  get: (): PreviewFile | null => activePreview,
  set: (f: PreviewFile | null): void => {
    activePreview = f;
    for (const fn of [...previewListeners]) fn();
  },
  subscribe: (fn: () => void): (() => void) => {
    previewListeners.add(fn);
    return () => previewListeners.delete(fn);
  },
};
