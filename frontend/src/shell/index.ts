// What other areas use of the shell: the workspace plug-in point, the welcome screen and the
// language switch (the common controls, from controls/, are passed on). App itself is loaded by appBundle.tsx.
import './commands';

export * from '../controls';
export { registerEarlyRestore, registerWorkspaceView, setWorkspaceController, workspaceController } from './workspaceSlot';
export { registerStartupDialog } from './startupDialogSlot';
export { registerPageDialog } from './pageDialogSlot';
export { earlySystemFonts } from './startupReads';
export type { GridConfig, PaneStatus, WorkspaceController, WorkspaceViewProps } from './workspaceSlot';
export { WelcomeScreen } from './WelcomeScreen';
export { setUiLanguage } from '../i18n';
