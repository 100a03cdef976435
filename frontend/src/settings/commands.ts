import type { AppSettings } from './appSettings';
import type { NoArgs } from '../bridge';

export type LoadSettingsCommand = { args: NoArgs; result: AppSettings };
export type SaveSettingsCommand = { args: { settings: AppSettings }; result: null };

declare module '../bridge/types' {
  interface Commands {
    load_settings: LoadSettingsCommand;
    save_settings: SaveSettingsCommand;
  }
}
