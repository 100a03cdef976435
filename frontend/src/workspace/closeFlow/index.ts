// The close flow of the one workspace: importing this module plugs it in (workspace.setCloseFlow),
// and CloseFlowDialog shows its dialog wherever the workspace renders it.
import { workspace } from '../instance';
import { CloseFlowController } from './closeFlow';
import { workspaceHost } from './workspaceHost';

export { CloseFlowController } from './closeFlow';
export type { CloseFlowHost, CloseFlowView, UnsavedLogItem } from './closeFlow';
export { CloseFlowDialog } from './CloseFlowDialog';
export { SaveLogConfirmDialog } from './SaveLogConfirmDialog';

export const closeFlow = new CloseFlowController(workspaceHost(workspace));
workspace.setCloseFlow(closeFlow);
