// The built-in SSH client's two questions and their answers, in the bridge's typed maps. The ids are
// counters that stay far below 2^53, so plain numbers hold them exactly.

export type BuiltinAuthPromptKind = 'password' | 'private_key_passphrase' | 'keyboard_interactive';
export type HostKeyStatus = 'match' | 'unknown' | 'changed';

export interface BuiltinAuthPrompt {
  request_id: number;
  session_id: number;
  pane_id: number;
  host: string;
  user: string;
  port: number;
  kind: BuiltinAuthPromptKind;
  message: string;
  can_save: boolean;
  // The connection's alias, and the jump host's when the question is for one on the way (else '').
  alias: string;
  hop: string;
}

// A key of another type that known_hosts already holds for the host, and where.
export interface OtherKnownHostKey {
  algorithm: string;
  fingerprint: string;
  file: string;
  line: number;
}

export interface HostKeyInfo {
  host: string;
  port: number;
  algorithm: string;
  fingerprint: string;
  status: HostKeyStatus;
  // For an unknown key of a host known by keys of other types only (the server offered none of them).
  other_known_keys?: OtherKnownHostKey[];
}

export interface BuiltinHostKeyPrompt {
  request_id: number;
  pane_id: number;
  info: HostKeyInfo;
  // The connection's alias, and the jump host's when the key is one on the way (else '').
  alias: string;
  hop: string;
}

// A null secret: the user cancelled.
export interface AuthResponse {
  request_id: number;
  secret: string | null;
  save: boolean;
}

export interface HostKeyResponse {
  request_id: number;
  accepted: boolean;
}

// One key of the agent dialog's list.
export interface AgentKey {
  display: string;
  key_path: string | null;
  config_key_path: string | null;
  config_hosts: string[];
  fingerprint: string;
  key_type: string | null;
  is_added: boolean;
  is_known: boolean;
}

export interface SavedPasswordTarget {
  host: string;
  user: string;
  port: number;
}

declare module '../bridge/types' {
  interface Commands {
    respond_builtin_auth: { args: { response: AuthResponse }; result: null };
    respond_builtin_host_key: { args: { response: HostKeyResponse }; result: null };
    get_ssh_host_details: { args: { input: { alias: string } }; result: SavedPasswordTarget };
    get_saved_password_prompts: { args: { input: SavedPasswordTarget }; result: string[] };
    inject_saved_password: { args: { input: SavedPasswordTarget & { pane_id: number; index: number } }; result: null };
    is_password_duplicate: { args: { input: SavedPasswordTarget & { password: string; prompt: string } }; result: boolean };
    save_password: { args: { input: SavedPasswordTarget & { password: string; prompt: string } }; result: null };
    list_ssh_agent_keys: { args: Record<string, never>; result: AgentKey[] };
    add_ssh_agent_key: { args: { keyPath: string }; result: null };
    remove_ssh_agent_key: { args: { keyPath: string }; result: null };
    has_active_agent_connections: { args: Record<string, never>; result: boolean };
  }
  interface Events {
    'builtin-auth-prompt': BuiltinAuthPrompt;
    'builtin-host-key-prompt': BuiltinHostKeyPrompt;
    'password-prompt': { pane_id: number; matched: boolean; matched_text: string };
  }
}
