// Plugs the file pane into the workspace's file-pane cells.
import { setSettingsInForce } from '../settings';
import { registerWorkspaceSlots, type FilerPaneSlotProps } from '../workspace';
import { FilerPane } from './FilerPane';
import './MoveActions';
import type { FilerClipboard } from './types';

function FilerPaneSlot(p: FilerPaneSlotProps) {
  return (
    <FilerPane
      paneId={p.paneId}
      paneType={p.paneType}
      shellType={p.shellType}
      host={p.host}
      onPaneStatusChange={p.onPaneStatusChange}
      clipboard={p.clipboard as FilerClipboard | null}
      onClipboardChange={p.onClipboardChange}
      onLlmContextChange={p.onLlmContextChange}
      onSettingsSaved={setSettingsInForce}
    />
  );
}

registerWorkspaceSlots({ filerPane: FilerPaneSlot });
