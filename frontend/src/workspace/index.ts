// The workspace area: terminal panes in tabs or a grid. It registers its view with the shell, which
// mounts it once the start-up sequence has a grid. Where other areas plug in:
// - registerWorkspaceSlots: the session panel (onOpenSsh/onOpenLocal/onOpenFiler), the assistant and
//   file-preview panels (docked, pinned or floating), the settings and SSH-agent dialogs (toolbar
//   toggles), the file pane component of file-pane cells, an overlay over each terminal (autocomplete,
//   saved-password suggestions), the assistant's request dialog (Ctrl+/) and the empty-area screen;
// - workspace.terminals.hooks: every input string of a view (password capture, autocomplete) and
//   every output chunk before and after xterm parsed it (the autocomplete's screen tracker);
// - workspace.terminals.paneText: a terminal pane's lines and cursor, for the assistant;
// - workspace.filerContexts: what each file pane last reported of itself, for the assistant;
// - workspace.setCloseFlow: the close flow (instance.ts plugs in the log-saving one).
import { registerEarlyRestore, registerWorkspaceView } from '../shell';
import { workspace } from './instance';
import { WorkspaceView } from './ui/WorkspaceView';

export { workspace } from './instance';
export { WorkspaceController } from './workspaceController';
export { terminalSettingsOf } from './terminalSettings';
export type { CloseFlow } from './paneClosing';
export type { RestoredLayout } from './workspaceRestore';
export { registerWorkspaceSlots } from './slots';
export type * from './slots';
export type { PaneInfo, WorkspaceState, SearchState, PanelsState } from './store';
export type { GridConfig, LayoutMode, PaneStatus, PaneType } from './types';
export type { FilerLlmContext, FilerLlmNode } from './filerContext';
export type { PaneCursor, PaneText } from './paneText';
export { serializeSession } from './session';
export type { SessionData } from './session';

registerWorkspaceView(WorkspaceView);
registerEarlyRestore((session, grid, settings) => workspace.restoreEarly(session, grid, settings));

