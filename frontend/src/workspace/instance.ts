// The one workspace of the page.
import { DEFAULT_SETTINGS } from '../settings';
import { terminalSettingsOf, WorkspaceController } from './workspaceController';

export const workspace = new WorkspaceController(terminalSettingsOf(DEFAULT_SETTINGS));
