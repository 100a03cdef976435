// The commands and events of the host tree, its edits and the key tools, in the bridge's typed maps.
import type { NoArgs } from '../bridge';

// One entry of get_session_hosts: a host alias of a Host line, or a folder marker (empty name).
export interface SshHostEntry {
  name: string;
  display_name: string | null;
  host: string;
  user: string | null;
  group: string | null;
  source_file: string | null;
  raw_block: string;
  linked_aliases: string[] | null;
  position: number;
}

// What the panel cannot show of the files ssh reads: the file, its line (1-based; 0 for the whole
// file) and why, in words.
export interface SshTreeNote {
  file: string;
  line: number;
  message: string;
}

export interface ProxyJumpHost {
  name: string;
  source_file: string;
}

export interface MovableKeyFile {
  key_path: string;
  dest_path: string;
  public_key_path: string | null;
  public_dest_path: string | null;
  certificate_path?: string | null;
  certificate_dest_path?: string | null;
  shared_hosts: string[];
}

export interface SshConfigRepairCandidate {
  id: string;
  kind: 'missing_include' | 'orphan_config' | 'included_backup' | 'config_bom';
  config_path: string;
  include_path: string | null;
  repair_description: string;
}

export type SessionOrderItem = { type: 'folder'; source_file: string } | { type: 'host'; name: string };

export interface SshHostWriteInput {
  raw_block: string;
  source_file: string | null;
  original_host_line: string | null;
  original_source_file: string | null;
  // update: the line of the edited entry's own Host line (its `position` in the tree)
  original_position?: number | null;
  // update: the block's text as the tree gave it to the dialog (its `raw_block`); a block that no
  // longer reads so was changed outside, and the save is refused
  original_raw_block?: string | null;
}

export interface GenerateSshKeyInput {
  key_path: string;
  key_type: string;
  key_bits: number | null;
  comment: string;
  passphrase: string;
  overwrite: boolean;
}

type Input<T> = { input: T };
type Query<R> = { args: NoArgs; result: R };

declare module '../bridge/types' {
  interface Commands {
    get_session_hosts: Query<SshHostEntry[]>;
    get_proxy_jump_hosts: Query<ProxyJumpHost[]>;
    get_session_tree_notes: Query<SshTreeNote[]>;
    add_session_host: { args: Input<SshHostWriteInput>; result: null };
    update_session_host: { args: Input<SshHostWriteInput>; result: null };
    delete_session_host: { args: Input<{ name: string; source_file: string | null; position?: number | null }>; result: null };
    add_session_folder: { args: Input<{ parent_source_file: string | null; folder_name: string }>; result: null };
    delete_session_folder: { args: Input<{ folder_source_file: string | null; parent_source_file: string | null }>; result: null };
    reorder_session_items: { args: Input<{ parent_source_file: string | null; items: SessionOrderItem[] }>; result: null };
    rename_session_folder: {
      args: Input<{ folder_source_file: string | null; parent_source_file: string | null; original_parent_source_file: string | null; new_name: string }>;
      result: null;
    };
    get_movable_key_files: { args: Input<{ raw_block: string; from_source_file: string | null; to_source_file: string | null }>; result: MovableKeyFile[] };
    move_identity_files: { args: Input<{ raw_block: string; confirms: Array<{ key_path: string; dest_path: string; move_it: boolean }> }>; result: string };
    split_session_host_alias: { args: { rawHostLine: string; sourceFile: string | null }; result: null };
    get_ssh_public_key: { args: { keyPath: string }; result: string };
    pick_ssh_key_file: { args: Input<{ initial_dir: string | null }>; result: string | null };
    check_existing_ssh_key_files: { args: { keyPath: string }; result: string[] };
    generate_ssh_key: { args: Input<GenerateSshKeyInput>; result: string };
    inspect_ssh_config_integrity: Query<SshConfigRepairCandidate[]>;
    apply_ssh_config_repairs: { args: { candidateIds: string[] }; result: null };
  }
  interface Events {
    'ssh-config-changed': null;
    'ssh-config-reload-requested': null;
  }
}
