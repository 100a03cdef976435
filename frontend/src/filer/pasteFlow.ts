// Copy, cut and paste between file panes. The clipboard holds paths, never contents, and a paste
// runs on the pasting pane's own route, so it is allowed only between panes that show one machine.
import { errorText, invoke } from '../bridge';
import { i18n } from '../i18n';
import type { FilerPaneApi } from './actions';
import type { OverwriteAsk } from './overwriteAsk';
import { WORK_CANCELLED } from './transferStore';
import type { FilerClipboard } from './types';
import './moveCommands';

export function clipboardOf(pane: FilerPaneApi, operation: FilerClipboard['operation']): FilerClipboard | null {
  const { model } = pane;
  const paths = model.selectedPaths();
  if (paths.length === 0) return null;
  return {
    paths,
    operation,
    sourcePaneType: model.paneType,
    sourceShellType: model.shellType,
    sourceHost: model.host,
    sourceMacAddress: model.snapshot().hostAddress,
  };
}

export function copyOrCut(pane: FilerPaneApi, operation: FilerClipboard['operation']): void {
  const next = clipboardOf(pane, operation);
  if (next) pane.setClipboard(next);
}

// Two SFTP panes that found one host address (whatever their aliases), or two local panes of one
// shell type.
export function mayPaste(clipboard: FilerClipboard | null, pane: FilerPaneApi): boolean {
  if (!clipboard) return false;
  const { model } = pane;
  if (clipboard.sourcePaneType === 'SftpFiler' && model.paneType === 'SftpFiler') {
    const here = model.snapshot().hostAddress;
    return !!clipboard.sourceMacAddress && !!here && clipboard.sourceMacAddress === here;
  }
  return clipboard.sourcePaneType === 'LocalFiler' && model.paneType === 'LocalFiler' && clipboard.sourceShellType === model.shellType;
}

// The one selected folder, else the current path.
export function pasteDirectory(pane: FilerPaneApi): string {
  const { model } = pane;
  const { selected, currentPath } = model.snapshot();
  return selected.length === 1 && selected[0].entry.is_dir ? model.nodePath(selected[0]) : currentPath;
}

// The conflict checks and the paste commands always name the pane.
function paneKeys(pane: FilerPaneApi) {
  return { ...pane.model.target(), paneId: pane.model.paneId };
}

// Asks before anything existing is overwritten. The paths checked are the paths pasted, even when the
// clipboard changes while the question is open.
export async function paste(pane: FilerPaneApi, ask: OverwriteAsk): Promise<void> {
  const clipboard = pane.clipboard;
  if (!clipboard) return;
  const { model } = pane;
  if (!mayPaste(clipboard, pane)) {
    model.showError(i18n.t('filerPane.pasteNotAllowed'));
    return;
  }
  const destDir = pasteDirectory(pane);
  let existing: string[];
  try {
    existing = await invoke('check_existing_copy_items', { ...paneKeys(pane), srcPaths: clipboard.paths, destDir });
  } catch (e) {
    model.showError(errorText(e));
    return;
  }
  if (existing.length > 0) {
    ask('paste', existing.length === 1 ? existing[0] : `${existing.length} files`, () => runPaste(pane, clipboard, destDir));
    return;
  }
  await runPaste(pane, clipboard, destDir);
}

async function runPaste(pane: FilerPaneApi, clipboard: FilerClipboard, destDir: string): Promise<void> {
  const { model } = pane;
  try {
    await pane.transfers.withWork('paste', async () => {
      const args = { ...paneKeys(pane), srcPaths: clipboard.paths, destDir };
      if (clipboard.operation === 'cut') {
        await invoke('filer_move_items', args);
        // The sources are gone: a second paste of them finds nothing to paste.
        pane.setClipboard(null);
      } else {
        await invoke('filer_copy_items', args);
      }
      await model.reload();
    });
  } catch (e) {
    const error = errorText(e);
    // A cancelled paste is no failure: the listing shows what arrived.
    if (WORK_CANCELLED.test(error)) await model.reload();
    else model.showError(error);
  }
}
