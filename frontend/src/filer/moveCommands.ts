// The commands of the paste, upload and download flows, in the bridge's typed maps: the conflict
// checks, copy and move within one machine, the native pickers, and files dropped on the window.
import type { FilerPaneType } from './types';

type Keys = { paneId: number | null; paneType: FilerPaneType; shellType: string; host: string | null };

declare module '../bridge/types' {
  interface Commands {
    check_existing_copy_items: { args: Keys & { srcPaths: string[]; destDir: string }; result: string[] };
    filer_copy_items: { args: Keys & { srcPaths: string[]; destDir: string }; result: null };
    filer_move_items: { args: Keys & { srcPaths: string[]; destDir: string }; result: null };
    check_existing_upload_file: { args: Keys & { localPath: string; remotePath: string }; result: boolean };
    check_existing_upload_items: { args: Keys & { localPaths: string[]; remoteDir: string }; result: string[] };
    check_existing_download_files: { args: { remotePaths: string[]; saveToDir: string; basePath: string }; result: string[] };
    filer_pick_file_to_upload: { args: NoArgs; result: string | null };
    filer_pick_files_to_upload: { args: NoArgs; result: string[] | null };
    filer_pick_folder_to_upload: { args: NoArgs; result: string | null };
    filer_pick_download_dir: { args: NoArgs; result: string | null };
  }
  interface Events {
    // Files dragged over the window from outside; only a drop carries paths.
    'drag-drop': { kind: 'enter' | 'over' | 'drop' | 'leave'; paths: string[] };
  }
}

export {};
