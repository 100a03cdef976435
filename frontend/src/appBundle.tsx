// The application bundle. Areas that plug into the shell (the workspace registering its view) are
// imported here for their registration.
import { forwardConsole } from './shell/consoleForward';
import { workspace } from './workspace';
import './settings/dialog/register';
import './assistant';
import './sessions';
import './filer';
import './filer/register';
import './credentials';

forwardConsole();
// Before the first call opens the connection: a page that takes live panes over is sent their
// recent output right after the hello, and it must be queued for their views, not lost.
workspace.terminals.listen();

export { App } from './shell/App';
