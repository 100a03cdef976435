// The application bundle. Areas that plug into the shell (the workspace registering its view) are
// imported here for their registration; the settings dialog, which knows nothing of the workspace,
// is plugged into the workspace's toolbar here. What the first screen does not show (the settings
// dialog, the file panes) is fetched when it is first drawn.
import { lazyPart } from './controls/lazyPart';
import { forwardConsole } from './shell/consoleForward';
import { registerWorkspaceSlots, workspace } from './workspace';
import './assistant';
import './sessions';
import './credentials';

registerWorkspaceSlots({
  settingsDialog: lazyPart(() => import('./settings/dialog').then((m) => m.SettingsDialogSlot)),
  filerPane: lazyPart(() => import('./filer/register').then((m) => m.FilerPaneSlot)),
});
forwardConsole();
// The output a page that takes live panes over was sent right after its hello waits in the bridge
// (the start-up reads opened the connection from the first bundle) for this first listener.
workspace.terminals.listen();

export { App } from './shell/App';
