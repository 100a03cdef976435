// The page's answers to the built-in SSH client (host-key and credential questions), the saved
// passwords of terminal prompts and the SSH agent dialog. The dialogs stay mounted for the page's
// whole life (a connection may ask at any time), registered with the shell when the bundle imports
// this file.
import { lazyPart } from '../controls';
import { registerPageDialog } from '../shell';
import { registerWorkspaceSlots } from '../workspace';
import { attachPasswordCapture } from './instance';
import { PaneOverlay } from './PaneOverlay';
import { PromptDialogs } from './PromptDialogs';
import { SavePasswordDialog } from './SavePasswordDialog';

export type * from './commands';

attachPasswordCapture();
registerPageDialog(PromptDialogs);
registerPageDialog(SavePasswordDialog);
// The agent dialog is fetched when the toolbar first opens it.
registerWorkspaceSlots({ paneOverlay: PaneOverlay, sshAgentDialog: lazyPart(() => import('./SshAgentDialog').then((m) => m.SshAgentDialog)) });
