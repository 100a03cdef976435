// The one workspace of the page, with its close flow.
import { DEFAULT_SETTINGS } from '../settings';
import { CloseFlowController } from './closeFlow/closeFlow';
import { workspaceHost } from './closeFlow/workspaceHost';
import { terminalSettingsOf } from './terminalSettings';
import { WorkspaceController } from './workspaceController';

export const workspace = new WorkspaceController(terminalSettingsOf(DEFAULT_SETTINGS));
export const closeFlow = new CloseFlowController(workspaceHost(workspace));
workspace.setCloseFlow(closeFlow);
