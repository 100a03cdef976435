// Opening a file of the pane (Enter, double-click, "Open"): the native side fetches a private copy
// and starts the desktop's program for it; the pane only shows the busy status line meanwhile.
import { errorText, invoke } from '../bridge';
import { changedFiles } from './changedFiles';
import { setFileOpener } from './openAction';
import './openFileCommands';

setFileOpener((pane, node) =>
  pane.transfers.withBusy(async () => {
    const { model } = pane;
    const remotePath = model.nodePath(node);
    changedFiles.noteOpened(model.paneId, remotePath, model.host);
    try {
      await invoke('filer_open_file', { ...model.target(), remotePath });
    } catch (e) {
      model.showError(`Failed to open file: ${errorText(e)}`);
    }
  }),
);
