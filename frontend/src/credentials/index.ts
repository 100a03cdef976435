// The page's answers to the built-in SSH client (host-key and credential questions), the saved
// passwords of terminal prompts and the SSH agent dialog. The dialogs stay mounted for the page's
// whole life (a connection may ask at any time), registered with the shell when the bundle imports
// this file.
import { registerPageDialog } from '../shell';
import { registerWorkspaceSlots } from '../workspace';
import { attachPasswordCapture } from './instance';
import { PaneOverlay } from './PaneOverlay';
import { PromptDialogs } from './PromptDialogs';
import { SavePasswordDialog } from './SavePasswordDialog';
import { SshAgentDialog } from './SshAgentDialog';

export type * from './commands';

attachPasswordCapture();
registerPageDialog(PromptDialogs);
registerPageDialog(SavePasswordDialog);
registerWorkspaceSlots({ paneOverlay: PaneOverlay, sshAgentDialog: SshAgentDialog });
