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
}

export interface HostKeyInfo {
  host: string;
  port: number;
  algorithm: string;
  fingerprint: string;
  status: HostKeyStatus;
}

export interface BuiltinHostKeyPrompt {
  request_id: number;
  pane_id: number;
  info: HostKeyInfo;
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

declare module '../bridge/types' {
  interface Commands {
    respond_builtin_auth: { args: { response: AuthResponse }; result: null };
    respond_builtin_host_key: { args: { response: HostKeyResponse }; result: null };
  }
  interface Events {
    'builtin-auth-prompt': BuiltinAuthPrompt;
    'builtin-host-key-prompt': BuiltinHostKeyPrompt;
  }
}
