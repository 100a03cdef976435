// The open-file command and the changed-file event, in the bridge's typed maps.
import type { FilerPaneType } from './types';

// A copy opened for editing was saved: sent by the native side once the writer finished with it.
export interface FileChangedPayload {
  temp_path: string;
  remote_path: string;
  pane_id: number | null;
  pane_type: FilerPaneType;
  shell_type: string;
  host: string | null;
}

declare module '../bridge/types' {
  interface Commands {
    filer_open_file: { args: { paneId: number | null; paneType: FilerPaneType; shellType: string; host: string | null; remotePath: string }; result: null };
  }
  interface Events {
    'file-changed': FileChangedPayload;
  }
}
