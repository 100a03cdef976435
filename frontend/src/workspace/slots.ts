// The places where panels and dialogs of other areas plug into the workspace. An area registers its
// component once (at import time, or from the shell) and the workspace renders it with these props.
import { useSyncExternalStore, type ComponentType } from 'react';
import { StateCell } from '../common';
import type { FilerLlmContext } from './filerContext';
import type { DockSide } from './store';
import type { PaneStatus } from './types';

// What every docked panel gets: its pinned state and side (kept by the workspace), and the handlers
// for the header buttons of DockPanel.
export interface DockSlotProps {
  pinned: boolean;
  // Laid out beside the panes even when not pinned: with no pane there is nothing to float over.
  docked?: boolean;
  side: DockSide;
  onPinToggle: () => void;
  onSideToggle: () => void;
  onClose: () => void;
}

export interface SessionPanelSlotProps extends DockSlotProps {
  onOpenSsh: (host: string) => void;
  onOpenLocal: (shellType: string) => void;
  onOpenFiler: (target: string, kind: 'sftp' | 'local') => void;
  onInitialLoadComplete: () => void;
}

// The assistant and the file preview also learn the active pane.
export interface PaneContextSlotProps extends DockSlotProps {
  activePaneId: number;
}

export interface DialogSlotProps {
  onClose: () => void;
}

export interface FilerPaneSlotProps {
  paneId: number;
  paneType: 'SftpFiler' | 'LocalFiler';
  shellType: string;
  host: string;
  onPaneStatusChange: (paneId: number, status: PaneStatus) => void;
  clipboard: unknown;
  onClipboardChange: (clipboard: unknown) => void;
  onLlmContextChange: (paneId: number, context: FilerLlmContext) => void;
}

// Drawn over a terminal pane's view (the autocomplete overlay, saved-password suggestions).
export interface PaneOverlaySlotProps {
  paneId: number;
}

export interface WorkspaceSlots {
  sessionPanel: ComponentType<SessionPanelSlotProps>;
  assistantPanel: ComponentType<PaneContextSlotProps>;
  filePreviewPanel: ComponentType<PaneContextSlotProps>;
  settingsDialog: ComponentType<DialogSlotProps>;
  sshAgentDialog: ComponentType<DialogSlotProps>;
  filerPane: ComponentType<FilerPaneSlotProps>;
  paneOverlay: ComponentType<PaneOverlaySlotProps>;
  // Shown in the pane area while there is no pane (the shell's welcome screen when none is registered).
  welcome: ComponentType;
  // The assistant's one-line request dialog (Ctrl+/), for a pane.
  llmInputDialog: ComponentType<{ paneId: number; onClose: () => void }>;
}

const slots = new StateCell<Partial<WorkspaceSlots>>({});

export function registerWorkspaceSlots(more: Partial<WorkspaceSlots>): void {
  slots.set(more);
}

export function useWorkspaceSlots(): Partial<WorkspaceSlots> {
  return useSyncExternalStore(slots.subscribe, slots.get, slots.get);
}
