// Records of the file pane: what the listing command answers, the rows of the tree, the transfer
// progress event and what the pane tells the assistant.

export type FilerPaneType = 'LocalFiler' | 'SftpFiler';

export interface FileEntry {
  name: string;
  is_dir: boolean;
  is_symlink: boolean;
  size: number;
  created: string;
  modified: string;
  owner: string | null;
  group: string | null;
  attributes: string | null;
}

export interface DirListing {
  path: string;
  entries: FileEntry[];
  error: string | null;
}

// One row of the tree. Replaced, not edited, when the tree changes.
export interface FilerTreeNode {
  entry: FileEntry;
  expanded: boolean;
  children: FilerTreeNode[];
  loaded: boolean;
  // Why the folder's own listing failed or is incomplete, shown on its row.
  error?: string;
}

// The argument set every file-pane command takes.
export interface FilerTarget {
  paneId: number | null;
  paneType: FilerPaneType;
  shellType: string;
  host: string | null;
}

export interface TransferProgress {
  pane_id: number;
  file_index: number;
  total_files: number;
  current_bytes: number;
  total_bytes: number;
  filename: string;
  progress_text: string;
}

// The shared copy-or-cut record of all file panes; the pane only reads it (to mark cut rows).
export interface FilerClipboard {
  paths: string[];
  operation: 'copy' | 'cut';
  sourcePaneType: FilerPaneType;
  sourceShellType: string;
  sourceHost: string | null;
  sourceMacAddress: string | null;
}

// What the pane tells the assistant; declared beside the workspace's map that carries it.
export type { FilerLlmContext, FilerLlmNode } from '../workspace';

export const COLUMN_COUNT = 7;
export const DEFAULT_COLUMN_WIDTHS: readonly number[] = [250, 80, 80, 80, 100, 100, 100];
export const MIN_COLUMN_WIDTH = 50;
