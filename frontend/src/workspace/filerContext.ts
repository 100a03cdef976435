// What a file pane reports of itself (its directory, the rows drawn and the selection). The pane
// writes it into `workspace.filerContexts` and the assistant reads it from there, so the record is
// declared here, beside that map, for both.

export interface FilerLlmNode {
  name: string;
  path: string;
  kind: 'directory' | 'file';
  isDir: boolean;
  isSymlink: boolean;
  // 0 for the top level; the selected nodes are given with depth 0.
  depth: number;
  expanded: boolean;
  loaded: boolean;
  // -1 when the listing had no size.
  size: number;
  created: string;
  modified: string;
  owner: string | null;
  group: string | null;
  attributes: string | null;
}

export interface FilerLlmContext {
  paneType: 'LocalFiler' | 'SftpFiler';
  currentPath: string;
  shellType: string;
  host: string | null;
  entries: FilerLlmNode[];
  visibleNodes: FilerLlmNode[];
  selectedNodes: FilerLlmNode[];
  selectedPaths: string[];
}
