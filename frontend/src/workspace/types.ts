// Records of the workspace and the commands and events of the panes it uses.

export type PaneType = 'Terminal' | 'SftpFiler' | 'LocalFiler';
export type PaneStatus = 'Connecting' | 'Connected' | 'Disconnected' | 'Error';
export type LayoutMode = 'tab' | 'grid' | 'grid-column';

// Shell types the workspace starts: a local shell by name, or the external or built-in SSH client.
export const LOCAL_SHELLS = ['cmd', 'powershell', 'wsl', 'bash', 'zsh'] as const;

export interface GridConfig {
  rows: number;
  cols: number;
  pane_ids: number[];
}

export interface PaneStatusEvent {
  pane_id: number;
  status: PaneStatus;
}

// The pane's log could not be written whole: it holds the output up to `logged_bytes` and nothing
// after, because writing failed for `reason`. Sent once per log.
export interface PaneLogIncompleteEvent {
  pane_id: number;
  logged_bytes: number;
  reason: string;
}

export interface PtyStartArgs {
  paneId: number;
  cols: number;
  rows: number;
  host: string;
  shellType: string;
}

export function isFilerType(t: PaneType | undefined): boolean {
  return t === 'SftpFiler' || t === 'LocalFiler';
}

type PaneArgs = { paneId: number };

declare module '../bridge/types' {
  interface Commands {
    open_pane: { args: NoArgs; result: GridConfig };
    open_pane_after: { args: { afterId: number }; result: GridConfig };
    close_pane: { args: PaneArgs; result: GridConfig };
    restore_panes: { args: { paneIds: number[]; rows: number; cols: number }; result: GridConfig };
    get_grid_config: { args: NoArgs; result: GridConfig };
    init_pty: { args: PtyStartArgs; result: null };
    reconnect_pane: { args: PtyStartArgs; result: null };
    pty_write: { args: { paneId: number; data: string }; result: null };
    set_pty_size: { args: { paneId: number; cols: number; rows: number }; result: null };
    register_log_file: { args: PaneArgs; result: null };
    get_pane_log_size: { args: PaneArgs; result: number };
    save_log: { args: { paneId: number; paneName: string }; result: boolean };
    load_session: { args: NoArgs; result: string | null };
    set_live_workspace: { args: { workspace: string }; result: null };
    save_session: { args: { session: string }; result: null };
    open_url_external: { args: { url: string }; result: null };
    refresh_demo_terminals: { args: { panes: Array<{ paneId: number; host: string }> }; result: null };
    'plugin:clipboard-manager|read_text': { args: NoArgs; result: string };
    'plugin:clipboard-manager|write_text': { args: { label?: string; text: string }; result: null };
  }
  interface Events {
    'pane-status': PaneStatusEvent;
    'pane-log-incomplete': PaneLogIncompleteEvent;
  }
}
