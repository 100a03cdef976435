// Plugs the settings dialog into the workspace, whose toolbar opens and closes it. The dialog edits
// the page's settings in force; every change is saved at once.
import { changeSettings, useSettingsInForce, useSettingsSaveFailure } from '../settingsInForce';
import { registerWorkspaceSlots } from '../../workspace';
import { SettingsDialog } from './SettingsDialog';

function SettingsDialogSlot({ onClose }: { onClose: () => void }) {
  const settings = useSettingsInForce();
  const saveFailure = useSettingsSaveFailure();
  return <SettingsDialog settings={settings} saveFailure={saveFailure} onChange={changeSettings} onClose={onClose} />;
}

registerWorkspaceSlots({ settingsDialog: SettingsDialogSlot });
