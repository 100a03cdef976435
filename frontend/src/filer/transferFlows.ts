// Uploads of picked files and folders and downloads of the selection. Each flow asks the backend
// which targets exist first and lets the user decide before anything is overwritten; the transfer
// store's flags show the status line and keep a second transfer of the pane from starting.
import { errorText, invoke } from '../bridge';
import { failureText } from '../common';
import { i18n } from '../i18n';
import type { FilerPaneApi } from './actions';
import type { OverwriteAsk } from './overwriteAsk';
import { transferRunning } from './transferStore';
import './moveCommands';

// The part of `paths` above every one of them: /srv/a/x and /srv/a/y give /srv/a, the single path
// /srv/a/x gives /srv/a, and /srv/a with /srv/a/x gives /srv.
export function commonBasePath(paths: readonly string[], currentPath: string, separator: string): string {
  if (paths.length === 0) return currentPath;
  const split = paths.map((p) => p.split(separator).filter((s) => s !== ''));
  let n = 0;
  while (split.every((s) => n < s.length && s[n] === split[0][n])) n++;
  if (split.some((s) => s.length === n)) n = Math.max(0, n - 1);
  const pieces = split[0].slice(0, n);
  return separator === '\\' ? pieces.join('\\') : `/${pieces.join('/')}`;
}

// The last piece of a local path, split at either separator.
export function baseName(path: string): string {
  const pieces = path.split(/[/\\]/);
  return pieces[pieces.length - 1] ?? '';
}

function stripOneSeparator(path: string, separator: string): string {
  return path.endsWith(separator) ? path.slice(0, -separator.length) : path;
}

function checkKeys(pane: FilerPaneApi) {
  return { ...pane.model.target(), paneId: pane.model.paneId };
}

function uploadDirectory(pane: FilerPaneApi): string {
  return pane.model.targetDirectory() ?? pane.model.snapshot().currentPath;
}

// The name an items question shows: the one conflicting name, or how many there are.
function itemsName(names: readonly string[]): string {
  return names.length === 1 ? names[0] : i18n.t('filerPane.selectedFiles', { count: names.length });
}

async function uploadOne(pane: FilerPaneApi, localPath: string, remotePath: string): Promise<void> {
  const { model, transfers } = pane;
  const sep = model.separator;
  transfers.begin('upload', 1);
  try {
    await invoke('filer_upload_file', { ...model.target(), localPath, remotePath });
    const cut = remotePath.lastIndexOf(sep);
    await model.loadDirectory(cut > 0 ? remotePath.slice(0, cut) : sep);
  } catch (e) {
    console.error('Upload failed:', errorText(e));
    model.showError(`Failed to upload: ${errorText(e)}`);
  } finally {
    transfers.end('upload');
  }
}

async function uploadItems(pane: FilerPaneApi, localPaths: string[], remoteDir: string): Promise<void> {
  const { model, transfers } = pane;
  transfers.begin('upload', localPaths.length);
  try {
    await invoke('filer_upload_items', { ...model.target(), localPaths, remoteDir });
    await model.loadDirectory(remoteDir);
  } catch (e) {
    console.error('Upload failed:', errorText(e));
    model.showError(`Failed to upload: ${errorText(e)}`);
  } finally {
    transfers.end('upload');
  }
}

// Runs a flow's picker and conflict check with the uploading flag set. Null when the flow ends there:
// the picker was cancelled, the user is being asked, or a step failed (written to the console and
// shown: a picker that cannot open must not look like the user's cancel).
async function beforeUpload<T>(pane: FilerPaneApi, steps: () => Promise<T | null>): Promise<T | null> {
  const { model, transfers } = pane;
  if (transferRunning(transfers.snapshot())) return null;
  transfers.setPending('upload', true);
  try {
    const go = await steps();
    if (go === null) transfers.setPending('upload', false);
    return go;
  } catch (e) {
    console.error('Upload failed:', errorText(e));
    transfers.setPending('upload', false);
    model.showError(`Failed to upload: ${failureText(errorText(e), i18n.t)}`);
    return null;
  }
}

// The picked file goes into the target directory under its own name.
export async function uploadFile(pane: FilerPaneApi, ask: OverwriteAsk): Promise<void> {
  const { model } = pane;
  const go = await beforeUpload(pane, async () => {
    const localPath = await invoke('filer_pick_file_to_upload');
    if (!localPath) return null;
    const name = baseName(localPath) || 'file';
    const remotePath = `${stripOneSeparator(uploadDirectory(pane), model.separator)}${model.separator}${name}`;
    if (await invoke('check_existing_upload_file', { ...checkKeys(pane), localPath, remotePath })) {
      ask('uploadFile', name, () => uploadOne(pane, localPath, remotePath));
      return null;
    }
    return { localPath, remotePath };
  });
  if (go) await uploadOne(pane, go.localPath, go.remotePath);
}

// Local paths (picked files, a picked folder) into the target directory.
async function uploadPaths(pane: FilerPaneApi, ask: OverwriteAsk, pick: () => Promise<string[] | null>, allNames: boolean): Promise<void> {
  const go = await beforeUpload(pane, async () => {
    const localPaths = await pick();
    if (!localPaths || localPaths.length === 0) return null;
    const remoteDir = uploadDirectory(pane);
    const existing = await invoke('check_existing_upload_items', { ...checkKeys(pane), localPaths, remoteDir });
    if (existing.length > 0) {
      ask('uploadItems', allNames ? itemsName(existing) : existing[0], () => uploadItems(pane, localPaths, remoteDir));
      return null;
    }
    return { localPaths, remoteDir };
  });
  if (go) await uploadItems(pane, go.localPaths, go.remoteDir);
}

export function uploadFiles(pane: FilerPaneApi, ask: OverwriteAsk): Promise<void> {
  return uploadPaths(pane, ask, () => invoke('filer_pick_files_to_upload'), true);
}

// A folder's question names its first existing entry.
export function uploadFolder(pane: FilerPaneApi, ask: OverwriteAsk): Promise<void> {
  return uploadPaths(
    pane,
    ask,
    async () => {
      const folder = await invoke('filer_pick_folder_to_upload');
      return folder ? [folder] : null;
    },
    false,
  );
}

// Where dropped files go: the one selected folder, the common parent of several selected entries, else
// the current path.
export function dropDirectory(pane: FilerPaneApi): string {
  const { model } = pane;
  const { selected, currentPath } = model.snapshot();
  if (selected.length === 1 && selected[0].entry.is_dir) return model.nodePath(selected[0]);
  if (selected.length > 1) {
    const sep = model.separator;
    const parents = new Set(selected.map((n) => {
      const p = model.nodePath(n);
      return p.slice(0, Math.max(0, p.lastIndexOf(sep)));
    }));
    if (parents.size === 1) return [...parents][0];
  }
  return currentPath;
}

// Files dropped from the desktop. A failed check is written to the console only.
export async function handleDragDrop(pane: FilerPaneApi, localPaths: string[], ask: OverwriteAsk): Promise<void> {
  const { model, transfers } = pane;
  if (transferRunning(transfers.snapshot()) || localPaths.length === 0) return;
  const remoteDir = dropDirectory(pane);
  const s = model.snapshot();
  console.log('[handleDragDrop] currentPath:', s.currentPath, 'uploadPath:', remoteDir, 'selectedNodes:', s.selected.length);
  transfers.setPending('upload', true);
  let existing: string[];
  try {
    existing = await invoke('check_existing_upload_items', { ...checkKeys(pane), localPaths, remoteDir });
  } catch (e) {
    console.error('Drag drop upload failed:', errorText(e));
    transfers.setPending('upload', false);
    return;
  }
  if (existing.length > 0) {
    transfers.setPending('upload', false);
    ask('uploadItems', itemsName(existing), () => uploadItems(pane, localPaths, remoteDir));
    return;
  }
  await uploadItems(pane, localPaths, remoteDir);
}

// The selection into a picked local folder, placed below it as it stands below the selection's
// common base path.
export async function downloadSelection(pane: FilerPaneApi, ask: OverwriteAsk): Promise<void> {
  const { model, transfers } = pane;
  if (transferRunning(transfers.snapshot())) return;
  const remotePaths = model.selectedPaths();
  if (remotePaths.length === 0) return;
  const basePath = commonBasePath(remotePaths, model.snapshot().currentPath, model.separator);
  transfers.setPending('download', true);
  let saveToDir: string | null;
  try {
    saveToDir = await invoke('filer_pick_download_dir');
    if (!saveToDir) {
      transfers.setPending('download', false);
      return;
    }
    const existing = await invoke('check_existing_download_files', { remotePaths, saveToDir, basePath });
    if (existing.length > 0) {
      transfers.setPending('download', false);
      const dir = saveToDir;
      // The question closes at once; the download runs with the status line.
      ask('download', itemsName(existing), () => {
        void download(pane, remotePaths, dir, basePath);
        return Promise.resolve();
      });
      return;
    }
  } catch (e) {
    transfers.setPending('download', false);
    model.showError(`Failed to download: ${failureText(errorText(e), i18n.t)}`);
    return;
  }
  await download(pane, remotePaths, saveToDir, basePath);
}

async function download(pane: FilerPaneApi, remotePaths: string[], saveToDir: string, basePath: string): Promise<void> {
  const { model, transfers } = pane;
  transfers.begin('download', remotePaths.length);
  try {
    await invoke('filer_download_items', { ...model.target(), remotePaths, saveToDir, basePath });
  } catch (e) {
    model.showError(`Failed to download: ${errorText(e)}`);
  } finally {
    transfers.end('download');
  }
}
