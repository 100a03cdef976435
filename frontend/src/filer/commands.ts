// The commands and the event of the file pane and its transfers, in the bridge's typed maps.
import type { DirListing, FilerPaneType, TransferProgress } from './types';

type Target = { paneId: number | null; paneType: FilerPaneType; shellType: string; host: string | null };

declare module '../bridge/types' {
  interface Commands {
    filer_list_dir: { args: Target & { path: string }; result: DirListing };
    get_host_mac_address: { args: { paneType: FilerPaneType; shellType: string; host: string | null }; result: string };
    verify_ssh_host_connection: { args: { host: string }; result: null };
    filer_upload_file: { args: Target & { localPath: string; remotePath: string }; result: null };
    filer_upload_items: { args: Target & { localPaths: string[]; remoteDir: string }; result: null };
    filer_download_file: { args: Target & { remotePath: string; saveTo: string }; result: null };
    filer_download_items: { args: Target & { remotePaths: string[]; saveToDir: string; basePath: string }; result: null };
    filer_upload_opened_file: { args: Target & { tempPath: string; remotePath: string; force?: boolean }; result: null };
    filer_mkdir: { args: Target & { path: string; name: string }; result: null };
    filer_touch: { args: Target & { path: string; name: string }; result: null };
    filer_rename: { args: Target & { path: string; oldName: string; newName: string }; result: null };
    filer_delete: { args: Target & { path: string }; result: null };
    filer_chmod: { args: Target & { path: string; mode: string | null; owner: string | null }; result: null };
    cancel_transfer: { args: { paneId: number }; result: null };
  }
  interface Events {
    'transfer-progress': TransferProgress;
  }
}

export {};
