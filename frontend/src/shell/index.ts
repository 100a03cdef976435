// What other areas use of the shell: the common controls, the workspace plug-in point and the
// language switch. App itself is loaded by appBundle.tsx.
import './commands';

export * from './controls';
export { registerWorkspaceView, setWorkspaceController, workspaceController } from './workspaceSlot';
export type { GridConfig, PaneStatus, WorkspaceController, WorkspaceViewProps } from './workspaceSlot';
export { WelcomeScreen } from './WelcomeScreen';
export { setUiLanguage } from '../i18n';
export { changeSettings, settingsInForce, useSettingsInForce } from './settingsInForce';
