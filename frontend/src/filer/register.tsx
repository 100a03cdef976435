// The file pane as the workspace's file-pane cells draw it, with every flow of the area registered:
// the application bundle fetches this module when the first file pane is drawn.
import { setSettingsInForce } from '../settings';
import type { FilerPaneSlotProps } from '../workspace';
import { FilerPane } from './FilerPane';
import './index';
import './MoveActions';
import type { FilerClipboard } from './types';

export function FilerPaneSlot(p: FilerPaneSlotProps) {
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
