// The close flow: the controller that stands between close requests and closing, its dialog, and its
// view of the workspace. The page's one flow is created and plugged in with the workspace (instance.ts).
export { CloseFlowController } from './closeFlow';
export type { CloseFlowHost, CloseFlowView, UnsavedLogItem } from './closeFlow';
export { CloseFlowDialog } from './CloseFlowDialog';
export { SaveLogConfirmDialog } from './SaveLogConfirmDialog';
export type { SaveLogConfirmDialogProps } from './SaveLogConfirmDialog';
export { workspaceHost } from './workspaceHost';
