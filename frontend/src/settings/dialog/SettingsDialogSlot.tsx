// The settings dialog as the workspace's toolbar shows it (the application bundle plugs it in). The
// dialog edits the page's settings in force; every change is saved at once, what is typed into a text
// field once the typing pauses or the field loses the focus.
import { changeSettings, endSettingsTyping, useSettingsInForce, useSettingsSaveFailure } from '../settingsInForce';
import { SettingsDialog } from './SettingsDialog';

export function SettingsDialogSlot({ onClose }: { onClose: () => void }) {
  const settings = useSettingsInForce();
  const saveFailure = useSettingsSaveFailure();
  return <SettingsDialog settings={settings} saveFailure={saveFailure} onChange={changeSettings} onTypingEnd={endSettingsTyping} onClose={onClose} />;
}
