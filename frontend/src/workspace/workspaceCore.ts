// What each part of the workspace's actions (opening, closing, restoring, the layout) works on: the
// state, the terminals and the session file, and the ways an action ends.
import type { StateCell } from '../common';
import type { PaneTerminals } from './paneTerminals';
import type { SessionWriter } from './session';
import type { FailedAction, WorkspaceState } from './store';
import type { GridConfig } from './types';

export interface WorkspaceCore {
  readonly cell: StateCell<WorkspaceState>;
  readonly terminals: PaneTerminals;
  readonly session: SessionWriter;
  // Sets the state and has the session written a while later; a user's change resumes a paused writer.
  update(next: Partial<WorkspaceState>, userChange?: boolean): void;
  // Stores a grid that a pane command answered (and tells the shell, unless the shell gave it).
  setGridConfig(grid: GridConfig, fromShell?: boolean): void;
  // A command the user started failed: the workspace says so until the user dismisses it.
  reportFailure(action: FailedAction, e: unknown): void;
}
