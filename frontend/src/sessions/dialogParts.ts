// The common controls and icons the session panel and dialogs are built from, in one place.
export { ConfirmDialog, ContextMenu, DialogFrame, DockPanel, usePageKeys as usePageKeysIn, type ContextMenuItem } from '../controls';
export { ChevronRightIcon, CopyIcon, DeleteIcon, FileIcon, FolderIcon, NewFolderIcon, RenameIcon, TerminalIcon } from '../controls';
