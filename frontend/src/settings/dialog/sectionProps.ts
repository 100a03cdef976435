import type { AppSettings } from '../appSettings';

// What every section gets: the record in force, and where a changed copy of it goes.
export interface SectionProps {
  settings: AppSettings;
  onChange: (next: AppSettings) => void;
}

// A copy of the record with the given keys replaced.
export function patch(s: AppSettings, changes: Partial<AppSettings>): AppSettings {
  return { ...s, ...changes };
}
