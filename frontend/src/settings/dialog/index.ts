// The settings dialog and the controls it is built from. SettingsDialogSlot is the dialog bound to
// the settings in force, for the workspace's toolbar; the saved-password table is also offered to
// other areas.
import './commands';

export { SettingsDialog } from './SettingsDialog';
export type { SettingsDialogProps, SectionId } from './SettingsDialog';
export { SettingsDialogSlot } from './SettingsDialogSlot';
export { NumberSpinner } from './NumberSpinner';
export type { NumberSpinnerProps } from './NumberSpinner';
export { ColorField } from './ColorField';
export type { ColorFieldProps } from './ColorField';
export { FontPicker } from './FontPicker';
export type { FontPickerProps } from './FontPicker';
export { SavedPasswordsTable } from './SavedPasswordsTable';
export type { SavedPasswordEntry, PasswordTarget } from './commands';
export type { BackendCapability } from './logic';
