// The typed maps of every command and event the page uses. An area may add its own entries here, or
// through declaration merging (`declare module '../bridge/types' { interface Commands { ... } }`).

export type NoArgs = Record<string, never>;

export interface AppInfo {
  authors: string;
  name: string;
  version: string;
}

export interface Commands {
  get_app_info: { args: NoArgs; result: AppInfo };
  get_platform: { args: NoArgs; result: string };
  get_os_username: { args: NoArgs; result: string };
  get_user_home_dir: { args: NoArgs; result: string };
  is_demo_runtime: { args: NoArgs; result: boolean };
  is_safe_boot_mode: { args: NoArgs; result: boolean };
  log_message: { args: { msg: string }; result: null };
  quit_app: { args: NoArgs; result: null };
}

export interface PtyOutput {
  pane_id: number;
  data: Uint8Array;
  clear_screen: boolean;
  has_visible_content: boolean;
}

export interface Events {
  'pty-output': PtyOutput;
  'window-close-requested': null;
  // A newer page (a reload, another tab) took the panes over; this one no longer talks to the backend.
  'page-replaced': null;
  // Said by the page's own bridge, not the backend: the connection to the backend was lost (the program
  // stopped, say), or it answered again after a loss; `newRun` when that answer came from another run
  // of the program (one the page reached with a new token), which knows nothing of this page's panes.
  'bridge-connection': { connected: boolean; newRun?: boolean };
}

// Commands without arguments may be called without an argument object.
export type ArgsParam<K extends keyof Commands> = NoArgs extends Commands[K]['args']
  ? [args?: Commands[K]['args']]
  : [args: Commands[K]['args']];

// What the rest of the page needs from a bridge: the real WebSocket client or a test fake.
export interface Bridge {
  invoke(cmd: string, args: unknown): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  // Tells the backend that the page's terminal has processed `bytes` more of a pane's pty-output, so
  // it may read on from that pane (flow control). Optional: a bridge without it holds nothing back.
  ack?(paneId: number, bytes: number): void;
  // Events of this name that come before anyone listens are all kept for the first listener, which
  // the page promises will come: no cap drops the oldest. Optional: a bridge without a cap needs none.
  keepUntilListened?(event: string): void;
}
