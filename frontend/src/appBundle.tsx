// The application bundle. Areas that plug into the shell (the workspace registering its view) are
// imported here for their registration; the settings dialog, which knows nothing of the workspace,
// is plugged into the workspace's toolbar here.
import { forwardConsole } from './shell/consoleForward';
import { SettingsDialogSlot } from './settings/dialog';
import { registerWorkspaceSlots, workspace } from './workspace';
import './assistant';
import './sessions';
import './filer';
import './filer/register';
import './credentials';

registerWorkspaceSlots({ settingsDialog: SettingsDialogSlot });
forwardConsole();
// Before the first call opens the connection: a page that takes live panes over is sent their
// recent output right after the hello, and it must be queued for their views, not lost.
workspace.terminals.listen();

export { App } from './shell/App';
