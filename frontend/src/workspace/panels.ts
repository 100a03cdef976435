// The panels that the toolbar opens and closes: three docked panels (session, assistant, file preview)
// whose pinned state and side are kept in local storage, and the settings and SSH-agent dialogs.
import type { DockPanelId, DockPanelState, PanelsState } from './store';

export type ToolbarPanel = DockPanelId | 'settings' | 'sshAgent';

const KEYS: Record<DockPanelId, { pinned: string; side: string; pinnedDefault: boolean; sideDefault: 'left' | 'right' }> = {
  session: { pinned: 'brisquel:session-panel-pinned', side: 'brisquel:session-panel-side', pinnedDefault: false, sideDefault: 'left' },
  assistant: { pinned: 'brisquel:ai-panel-pinned', side: 'brisquel:ai-panel-side', pinnedDefault: true, sideDefault: 'right' },
  filePreview: { pinned: 'brisquel:file-preview-panel-pinned', side: 'brisquel:file-preview-panel-side', pinnedDefault: true, sideDefault: 'right' },
};

function read(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function write(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // Without storage the choice lasts for this page only.
  }
}

// A stored pinned flag counts only when it is exactly "true" or "false"; a side only the other side's word.
export function readDockPanel(id: DockPanelId, get: (key: string) => string | null = read): DockPanelState {
  const k = KEYS[id];
  const pinned = get(k.pinned);
  const side = get(k.side);
  const other = k.sideDefault === 'left' ? 'right' : 'left';
  return {
    open: false,
    pinned: pinned === null ? k.pinnedDefault : pinned === 'true',
    side: side === other ? other : k.sideDefault,
  };
}

export function loadPanels(): PanelsState {
  return {
    session: readDockPanel('session'),
    assistant: readDockPanel('assistant'),
    filePreview: readDockPanel('filePreview'),
    settings: false,
    sshAgent: false,
  };
}

export function storePanels(p: PanelsState): void {
  for (const id of Object.keys(KEYS) as DockPanelId[]) {
    write(KEYS[id].pinned, String(p[id].pinned));
    write(KEYS[id].side, p[id].side);
  }
}

// Opens, closes or flips one panel. The session panel's opening closes both dialogs; toggling the
// assistant or the preview closes them either way; each dialog closes the other.
export function togglePanel(p: PanelsState, which: ToolbarPanel, open?: boolean): PanelsState {
  switch (which) {
    case 'settings': {
      const on = open ?? !p.settings;
      return { ...p, settings: on, sshAgent: false };
    }
    case 'sshAgent': {
      const on = open ?? !p.sshAgent;
      return { ...p, sshAgent: on, settings: false };
    }
    case 'session': {
      const on = open ?? !p.session.open;
      const next = { ...p, session: { ...p.session, open: on } };
      return on ? { ...next, settings: false, sshAgent: false } : next;
    }
    default: {
      const on = open ?? !p[which].open;
      return { ...p, [which]: { ...p[which], open: on }, settings: false, sshAgent: false };
    }
  }
}
