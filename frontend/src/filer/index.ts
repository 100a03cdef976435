// The file pane area. The workspace renders FilerPane in every file-pane cell (registered by
// register.tsx). Flows that act on entries plug in through registerFilerAction (context menu,
// toolbar, Delete, F2, Ctrl+C/X/V), registerFilerDialog (their dialogs) and setFileOpener (opening a
// file: openFile.ts, whose saved copies changedFiles offers to send back, once per change), and get
// the pane's state and functions through FilerPaneApi: the model (nodePath, targetDirectory,
// loadDirectory, reload, the error dialog, the tree and the selection; updateFileInfoByPath refreshes
// one entry of it) and the transfer store (busy, uploading, downloading, progress).
import './commands';
import './openAction';
import './EntryDialogs';
import './PropertiesDialogs';
import './openFile';
import './FileChangedDialog';

export { FilerPane } from './FilerPane';
export type { FilerPaneViewProps } from './FilerPane';
export { FilerPaneModel } from './paneModel';
export { updateFileInfoByPath } from './entryRefresh';
export type { FilerPaneState, ListError } from './paneModel';
export { TransferStore, placeholderProgress, statusLineText, statusLineShown, transferRunning } from './transferStore';
export type { TransferKind, TransferState } from './transferStore';
export { registerFilerAction, runFilerAction } from './actions';
export type { FilerAction, FilerActionContext, FilerActionId, FilerPaneApi } from './actions';
export { setFileOpener, openNode } from './openAction';
export { registerFilerDialog, PaneSlot, useSlot } from './flowDialogs';
export { changedFiles } from './changedFiles';
export type { FileChangedPayload } from './openFileCommands';
export { filerPathSeparator, trimTrailingSeparators, normalizePosixPath, parentDirectory } from './paths';
export { sortFilerEntries } from './sort';
export { formatSize } from './format';
export type * from './types';
