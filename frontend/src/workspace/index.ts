// The workspace area: terminal panes in tabs or a grid. It registers its view with the shell, which
// mounts it once the start-up sequence has a grid; other areas plug their panels and dialogs in
// through registerWorkspaceSlots, and the close flow through workspace.setCloseFlow.
import { registerWorkspaceView } from '../shell';
import { WorkspaceView } from './ui/WorkspaceView';

export { workspace } from './instance';
export { WorkspaceController, terminalSettingsOf } from './workspaceController';
export type { CloseFlow, RestoredLayout } from './workspaceController';
export { registerWorkspaceSlots } from './slots';
export type * from './slots';
export type { PaneInfo, WorkspaceState, SearchState, PanelsState } from './store';
export type { GridConfig, LayoutMode, PaneStatus, PaneType } from './types';
export { serializeSession } from './session';
export type { SessionData } from './session';

registerWorkspaceView(WorkspaceView);

