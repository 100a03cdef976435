// The commands the settings dialog calls. Some have no native body in this build (the model list,
// the saved passwords); the dialog handles their failure as it handles any other.
import type { NoArgs } from '../../bridge';
import type { BackendCapability } from './logic';

export interface SavedPasswordEntry {
  host: string;
  user: string;
  port: number;
  count: number;
}

export interface PasswordTarget {
  host: string;
  user: string;
  port: number;
}

export type ConnectionBackendCapabilitiesCommand = { args: NoArgs; result: BackendCapability[] };
export type GetSystemFontsCommand = { args: NoArgs; result: string[] };
export type ListLlmModelsCommand = { args: { input: { base_url: string; api_key: string } }; result: string[] };
export type GetPasswordEntriesCommand = { args: NoArgs; result: SavedPasswordEntry[] };
export type CheckReplacePatternCommand = { args: { pattern: string }; result: string | null };
export type DeletePasswordEntryCommand = { args: { input: PasswordTarget }; result: null };

declare module '../../bridge/types' {
  interface Commands {
    connection_backend_capabilities: ConnectionBackendCapabilitiesCommand;
    get_system_fonts: GetSystemFontsCommand;
    list_llm_models: ListLlmModelsCommand;
    get_password_entries: GetPasswordEntriesCommand;
    delete_password_entry: DeletePasswordEntryCommand;
    check_replace_pattern: CheckReplacePatternCommand;
  }
}
