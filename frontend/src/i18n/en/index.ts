// Every area's texts in this language. An area adds its file here.
import { mergeTables } from '../merge';
import closeFlow from './closeFlow';
import filer from './filer';
import settings from './settings';
import shell from './shell';
import terms from './terms';
import workspace from './workspace';

export default mergeTables(shell, settings, terms, workspace, closeFlow, filer);
