// Every area's texts in this language. An area adds its file here.
import { mergeTables } from '../merge';
import assistant from './assistant';
import closeFlow from './closeFlow';
import credentials from './credentials';
import filer from './filer';
import filerMoves from './filerMoves';
import settings from './settings';
import shell from './shell';
import terms from './terms';
import sessions from './sessions';
import workspace from './workspace';

export default mergeTables(shell, settings, terms, workspace, closeFlow, assistant, sessions, filer, filerMoves, credentials);
