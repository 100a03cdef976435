import { workspaceController } from './workspaceSlot';

function isAssistantKey(e: KeyboardEvent): boolean {
  return e.ctrlKey && !e.altKey && !e.metaKey && (e.code === 'Slash' || e.key === '/' || e.key === '?');
}

// A key the page acts on is stopped here, so the focused terminal never sees it and nothing reaches the
// program. Keystrokes are never logged.
function consume(e: KeyboardEvent): void {
  e.preventDefault();
  e.stopPropagation();
}

// The page-wide key handler, run in the capture phase before the focused element sees the key.
// Letter keys compare exactly: with Shift or Caps Lock nothing matches. A key no shortcut claims
// (Ctrl+PageUp and Ctrl+PageDown among them: the program's tab keys) passes on to the terminal.
export function handleShortcut(e: KeyboardEvent): void {
  if (!e.ctrlKey) return;
  const ws = workspaceController();
  if (isAssistantKey(e)) {
    consume(e);
    ws?.openLlmInput();
    return;
  }
  const stopped = () => {
    const s = ws?.activePaneStatus();
    return s === 'Disconnected' || s === 'Error';
  };
  switch (e.key) {
    case 'f':
      consume(e);
      ws?.toggleSearch();
      return;
    case 'n':
      consume(e);
      ws?.duplicateActivePane();
      return;
    case 's':
      consume(e);
      ws?.saveActivePaneLog();
      return;
    case 'w':
      if (!stopped()) return; // a live terminal gets Ctrl+W
      consume(e);
      ws?.closeActivePane();
      return;
    case 'r':
      if (!stopped()) return;
      consume(e);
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
