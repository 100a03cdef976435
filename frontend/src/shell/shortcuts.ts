import { workspaceController } from './workspaceSlot';

function isAssistantKey(e: KeyboardEvent): boolean {
  return e.ctrlKey && !e.altKey && !e.metaKey && (e.code === 'Slash' || e.key === '/' || e.key === '?');
}

// The page-wide key handler, run in the capture phase before the focused element sees the key.
// Letter keys compare exactly: with Shift or Caps Lock nothing matches.
export function handleShortcut(e: KeyboardEvent): void {
  if (!e.ctrlKey) return;
  const matched = isAssistantKey(e);
  console.log(
    `[LLM input] document keydown ${JSON.stringify({
      key: e.key,
      code: e.code,
      ctrlKey: e.ctrlKey,
      altKey: e.altKey,
      metaKey: e.metaKey,
      shiftKey: e.shiftKey,
      matched,
    })}`,
  );
  const ws = workspaceController();
  if (matched) {
    e.preventDefault();
    e.stopPropagation();
    ws?.openLlmInput();
    return;
  }
  const stopped = () => {
    const s = ws?.activePaneStatus();
    return s === 'Disconnected' || s === 'Error';
  };
  switch (e.key) {
    case 'f':
      e.preventDefault();
      ws?.toggleSearch();
      return;
    case 'n':
      e.preventDefault();
      ws?.duplicateActivePane();
      return;
    case 's':
      e.preventDefault();
      ws?.saveActivePaneLog();
      return;
    case 'w':
      if (!stopped()) return; // a live terminal gets Ctrl+W
      e.preventDefault();
      ws?.closeActivePane();
      return;
    case 'r':
      if (!stopped()) return;
      e.preventDefault();
      ws?.reconnectActivePane();
      return;
  }
}

export function suppressBrowserMenu(e: Event): void {
  e.preventDefault();
}

// Installs both page-wide listeners; returns their removal.
export function installGlobalKeys(doc: Document = document): () => void {
  doc.addEventListener('keydown', handleShortcut, true);
  doc.addEventListener('contextmenu', suppressBrowserMenu, true);
  return () => {
    doc.removeEventListener('keydown', handleShortcut, true);
    doc.removeEventListener('contextmenu', suppressBrowserMenu, true);
  };
}
