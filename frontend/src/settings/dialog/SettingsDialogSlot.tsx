// The settings dialog as the workspace's toolbar shows it (the application bundle plugs it in). The
// dialog edits the page's settings in force; every change is saved at once.
import { changeSettings, useSettingsInForce, useSettingsSaveFailure } from '../settingsInForce';
import { SettingsDialog } from './SettingsDialog';

export function SettingsDialogSlot({ onClose }: { onClose: () => void }) {
  const settings = useSettingsInForce();
  const saveFailure = useSettingsSaveFailure();
  return <SettingsDialog settings={settings} saveFailure={saveFailure} onChange={changeSettings} onClose={onClose} />;
}
