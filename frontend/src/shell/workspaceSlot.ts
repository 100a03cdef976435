// Where the workspace plugs into the shell. The workspace area registers its view once (from its
// index.ts, imported by appBundle.tsx) and hands the shell a controller while it is mounted. Until
// then the shell shows the welcome screen in its place and treats the workspace as empty.
import type { ComponentType } from 'react';
import type { AppSettings } from '../settings';
import type { GridShape, LiveWorkspace, SavedSession } from '../common';

export type GridConfig = GridShape;

export type PaneStatus = 'Connecting' | 'Connected' | 'Disconnected' | 'Error';

export interface WorkspaceViewProps {
  settings: AppSettings;
  gridConfig: GridConfig;
  onGridConfigChange: (grid: GridConfig) => void;
  // The session to restore, set once by the start-up sequence (panes, layout, names, colours);
  // every restored pane starts Disconnected and the session panel closes when a pane exists.
  restoredSession: SavedSession | null;
  // The panes that were live when the page started, set once by the start-up sequence instead of a
  // restored session: the workspace takes them over without starting anything.
  liveWorkspace: LiveWorkspace | null;
  // True while the workspace shows its start view (no panes, session panel open, first load not
  // complete); the shell holds its requirements dialog back until it ends.
  onStartViewChange: (inStartView: boolean) => void;
  isDemo: boolean;
}

// What the shell's shortcuts and close request need from the workspace.
export interface WorkspaceController {
  paneCount(): number;
  activePaneStatus(): PaneStatus | null;
  openLlmInput(): void;
  toggleSearch(): void;
  duplicateActivePane(): void;
  saveActivePaneLog(): void;
  closeActivePane(): void; // through the close flow with its log check
  reconnectActivePane(): void;
  closeAllForQuit(): void; // the close flow for all panes with the quit flag: it ends with quit_app
}

let view: ComponentType<WorkspaceViewProps> | null = null;
let controller: WorkspaceController | null = null;
let restoreEarly: ((session: SavedSession, grid: GridConfig, settings: AppSettings) => void) | null = null;

export function registerWorkspaceView(v: ComponentType<WorkspaceViewProps>): void {
  view = v;
}
export function workspaceView(): ComponentType<WorkspaceViewProps> | null {
  return view;
}

// The workspace takes a restored session as soon as the start-up sequence has read it, before its
// view is drawn: the programs of the panes that were connected start at once, while the terminals
// are laid out. The view then gets the same session through its props.
export function registerEarlyRestore(f: (session: SavedSession, grid: GridConfig, settings: AppSettings) => void): void {
  restoreEarly = f;
}
export function restoreSessionEarly(session: SavedSession, grid: GridConfig, settings: AppSettings): void {
  restoreEarly?.(session, grid, settings);
}

// Returns the function that withdraws the controller.
export function setWorkspaceController(c: WorkspaceController): () => void {
  controller = c;
  return () => {
    if (controller === c) controller = null;
  };
}
export function workspaceController(): WorkspaceController | null {
  return controller;
}
