// The page's answers to the built-in SSH client: host-key and credential questions. The dialogs stay
// mounted for the page's whole life (a connection may ask at any time), registered with the shell
// when the bundle imports this file.
import { registerPageDialog } from '../shell';
import { PromptDialogs } from './PromptDialogs';

export type * from './commands';

registerPageDialog(PromptDialogs);
