// Plugs the settings dialog into the workspace, whose toolbar opens and closes it. The dialog edits
// the page's settings in force; every change is saved at once.
import { changeSettings, useSettingsInForce } from '../settingsInForce';
import { registerWorkspaceSlots } from '../../workspace';
import { SettingsDialog } from './SettingsDialog';

function SettingsDialogSlot({ onClose }: { onClose: () => void }) {
  const settings = useSettingsInForce();
  return <SettingsDialog settings={settings} onChange={changeSettings} onClose={onClose} />;
}

registerWorkspaceSlots({ settingsDialog: SettingsDialogSlot });
