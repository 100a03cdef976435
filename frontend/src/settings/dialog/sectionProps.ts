import type { AppSettings } from '../appSettings';

// An edit of the settings record: a function from the newest record to the changed copy (or the same
// record when nothing changes).
export type SettingsEdit = (s: AppSettings) => AppSettings;

// What every section gets: the record in force to show, and `change`, which applies an edit to the
// newest record (not the one this render shows), so two changes within one moment both count.
export interface SectionProps {
  settings: AppSettings;
  change: (edit: SettingsEdit) => void;
}

// An edit that replaces the given keys.
export function set(changes: Partial<AppSettings>): SettingsEdit {
  return (s) => ({ ...s, ...changes });
}
