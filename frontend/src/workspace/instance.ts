// The one workspace of the page, with its close flow.
import { DEFAULT_SETTINGS } from '../settings';
import { CloseFlowController } from './closeFlow/closeFlow';
import { closeFlowHostOf } from './closeFlowHost';
import { terminalSettingsOf, WorkspaceController } from './workspaceController';

export const workspace = new WorkspaceController(terminalSettingsOf(DEFAULT_SETTINGS));
export const closeFlow = new CloseFlowController(closeFlowHostOf(workspace));
workspace.setCloseFlow(closeFlow);
