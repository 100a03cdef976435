// The application bundle. Areas that plug into the shell (the workspace registering its view) are
// imported here for their registration.
import { forwardConsole } from './shell/consoleForward';
import './workspace';
import './settings/dialog/register';
import './assistant';
import './sessions';
import './filer';
import './filer/register';
import './credentials';

forwardConsole();

export { App } from './shell/App';
