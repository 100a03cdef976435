// The session area: the host tree panel in the workspace's dock and the config repair dialog that
// the shell shows once at start. Both register themselves when the bundle imports this file.
import { lazyPart } from '../controls';
import { registerStartupDialog } from '../shell';
import { registerWorkspaceSlots } from '../workspace';
import './commands';
import { SessionPanel } from './SessionPanel';

export { sessionStore } from './store';
export type * from './commands';

registerWorkspaceSlots({ sessionPanel: SessionPanel });
// The repair dialog's check runs once at start, after the first screen: its code comes with it.
registerStartupDialog(lazyPart(() => import('./SshConfigRepairDialog').then((m) => m.SshConfigRepairDialog)));
