// The settings record as load_settings returns it and save_settings takes it: 42 keys, in the
// backend's order. DEFAULT_SETTINGS equals the backend's defaults key for key; the shell uses it until
// load_settings has answered.

export interface ReplaceRule {
  id: number;
  from: string;
  use_regex: boolean;
  to: string;
  enabled: boolean;
}

export type TerminalBackend = 'system_open_ssh' | 'builtin';
export type AgentBackend = 'system' | 'builtin';

export interface AppSettings {
  app_theme: string;
  terminal_theme: string;
  restore_on_startup: boolean;
  theme_color_text: string;
  theme_color_bg: string;
  theme_color_hover: string;
  theme_color_hover_text: string;
  theme_color_border: string;
  theme_color_highlight: string;
  theme_color_highlight_text: string;
  theme_color_terminal_bg: string;
  theme_color_terminal_fg: string;
  theme_color_terminal_hit: string;
  font_size: number;
  font_family: string;
  ui_font_size: number;
  ui_font_family: string;
  ignore_scrollback_clear: boolean;
  replace_rules: ReplaceRule[];
  filer_column_widths: number[];
  language: string;
  confirm_on_close_pane: boolean;
  enable_password_saving: boolean;
  enable_autocomplete: boolean;
  terminal_clipboard_mode: string;
  terminal_scrollback: number;
  pty_read_buffer_size: number;
  terminal_backend: TerminalBackend;
  agent_backend: AgentBackend;
  builtin_agent_enabled_identity_files: string[];
  builtin_agent_auto_identity_files: string[];
  transfer_max_parallel: number;
  file_transfer_backend: string;
  enable_llm_input: boolean;
  llm_base_url: string;
  llm_model: string;
  llm_response_language: string;
  llm_autocomplete_model: string;
  llm_autocomplete_delay_ms: number;
  llm_context_size: number;
  llm_terminal_history_lines: number;
  llm_api_key: string;
}

export const DEFAULT_SETTINGS: Readonly<AppSettings> = Object.freeze({
  app_theme: 'default',
  terminal_theme: 'default',
  restore_on_startup: false,
  theme_color_text: '#ffffff',
  theme_color_bg: '#444444',
  theme_color_hover: '#e0e0ff',
  theme_color_hover_text: '#242454',
  theme_color_border: '#888888',
  theme_color_highlight: '#8888ff',
  theme_color_highlight_text: '#17174b',
  theme_color_terminal_bg: '#1e1e1e',
  theme_color_terminal_fg: '#f4f4f4',
  theme_color_terminal_hit: '#f4f4f4',
  font_size: 16,
  font_family: 'Consolas, "Courier New", monospace',
  ui_font_size: 14,
  ui_font_family: 'system-ui, -apple-system, sans-serif',
  ignore_scrollback_clear: true,
  replace_rules: [],
  filer_column_widths: [],
  language: 'en',
  confirm_on_close_pane: true,
  enable_password_saving: true,
  enable_autocomplete: true,
  terminal_clipboard_mode: 'auto',
  terminal_scrollback: 1000,
  pty_read_buffer_size: 128,
  terminal_backend: 'system_open_ssh',
  agent_backend: 'system',
  builtin_agent_enabled_identity_files: [],
  builtin_agent_auto_identity_files: [],
  transfer_max_parallel: 3,
  file_transfer_backend: 'sftp',
  enable_llm_input: false,
  llm_base_url: 'http://127.0.0.1:1234/v1',
  llm_model: '',
  llm_response_language: 'app',
  llm_autocomplete_model: '',
  llm_autocomplete_delay_ms: 500,
  llm_context_size: 8192,
  llm_terminal_history_lines: 30,
  llm_api_key: '',
});

export function defaultSettings(): AppSettings {
  return structuredClone(DEFAULT_SETTINGS) as AppSettings;
}
