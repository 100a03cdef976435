// The session area: the host tree panel in the workspace's dock and the config repair dialog that
// the shell shows once at start. Both register themselves when the bundle imports this file.
import { registerStartupDialog } from '../shell';
import { registerWorkspaceSlots } from '../workspace';
import './commands';
import { SessionPanel } from './SessionPanel';
import { SshConfigRepairDialog } from './SshConfigRepairDialog';

export { sessionStore } from './store';
export type * from './commands';

registerWorkspaceSlots({ sessionPanel: SessionPanel });
registerStartupDialog(SshConfigRepairDialog);
