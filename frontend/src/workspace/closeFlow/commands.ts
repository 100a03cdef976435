// The log commands the close flow calls, beside those the workspace declares.

export interface PaneLogMetadata {
  size: number;
  modified_ms: number;
  file_name: string;
  // The log misses output (writing it failed, its file went, it could not be opened): the last place where.
  incomplete_after?: number | null;
}

export interface BatchLogSaveItem {
  pane_id: number;
  file_name: string;
  format: string;
}

declare module '../../bridge/types' {
  interface Commands {
    get_pane_log_metadata: { args: { paneId: number }; result: PaneLogMetadata };
    select_save_log_directory: { args: NoArgs; result: string };
    save_logs_to_directory: { args: { paneData: BatchLogSaveItem[]; directory: string }; result: null };
  }
}
