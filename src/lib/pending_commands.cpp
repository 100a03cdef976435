/*
 * Fills the command table with entries that carry a name, a mode, the arguments to read and the
 * names of the shared states they need, but no body. The mode decides where the dispatcher runs a
 * call: Sync entries take turns on the serial executor, Async ones are tasks on the worker pool.
 * Record arguments are turned into native types by the readers from record_args.hpp, so a
 * malformed record is turned down before a body would see it. The state names are those that
 * setup_app registers, except "app", which it does not put in the registry.
 */
#include "lib/pending_commands.hpp"

#include "connection_backend/prompt/records.hpp"
#include "lib/record_args.hpp"
#include "ssh_hosts/input_records.hpp"

namespace bq::lib {

// Commands whose bodies have not been built yet. Their arguments are read as for any command; then
// they answer "not available yet: <name>". Each area moves its entries into its own commands.cpp,
// with a body, when it is built.
void register_pending_commands(CommandTable& t) {
  // An argument of type Record needs a reader as its third part; a body would take the result with
  // args.record<T>("response"), where T must be the type named here. "broker" is one of the two
  // names under which setup_app registers the PromptBroker.
  t.add({"respond_builtin_auth", Mode::Sync, {{"response", ArgType::Record, record_reader<connection_backend::AuthResponse>()}}, {"broker"}});
  t.add({"respond_builtin_host_key", Mode::Sync, {{"response", ArgType::Record, record_reader<connection_backend::HostKeyResponse>()}}, {"broker"}});
  t.add({"connection_backend_capabilities", Mode::Sync, {}, {}});
  t.add({"has_active_agent_connections", Mode::Sync, {}, {"builtinTerminals"}});
  t.add({"add_session_folder", Mode::Sync, {{"input", ArgType::Record, record_reader<ssh_hosts::AddSessionFolderInput>()}}, {}});
  // update_session_host reads the same record type, so a change to SshHostWriteInput reaches both
  // commands.
  t.add({"add_session_host", Mode::Sync, {{"input", ArgType::Record, record_reader<ssh_hosts::SshHostWriteInput>()}}, {}});
  t.add({"apply_ssh_config_repairs", Mode::Sync, {{"candidateIds", ArgType::TextList}}, {"app"}});
  // Plain text arguments need no reader; only the record arguments here bring one.
  t.add({"check_existing_ssh_key_files", Mode::Sync, {{"keyPath", ArgType::Text}}, {}});
  t.add({"delete_session_folder", Mode::Sync, {{"input", ArgType::Record, record_reader<ssh_hosts::DeleteSessionFolderInput>()}}, {}});
  t.add({"delete_session_host", Mode::Sync, {{"input", ArgType::Record, record_reader<ssh_hosts::SshHostDeleteInput>()}}, {}});
  t.add({"generate_ssh_key", Mode::Sync, {{"input", ArgType::Record, record_reader<ssh_hosts::GenerateSshKeyInput>()}}, {}});
  t.add({"get_movable_key_files", Mode::Sync, {{"input", ArgType::Record, record_reader<ssh_hosts::GetMovableKeyFilesInput>()}}, {}});
  t.add({"get_proxy_jump_hosts", Mode::Sync, {}, {}});
  t.add({"get_session_hosts", Mode::Sync, {}, {}});
  t.add({"get_ssh_host_details", Mode::Sync, {{"input", ArgType::Record, record_reader<ssh_hosts::GetSshHostDetailsInput>()}}, {}});
  t.add({"get_ssh_public_key", Mode::Sync, {{"keyPath", ArgType::Text}}, {}});
  t.add({"inspect_ssh_config_integrity", Mode::Sync, {}, {}});
  t.add({"move_identity_files", Mode::Sync, {{"input", ArgType::Record, record_reader<ssh_hosts::MoveIdentityFilesInput>()}}, {}});
  // Async, unlike its neighbours: it runs on the worker pool, so it neither holds up the
  // synchronous commands nor keeps its place in their order.
  t.add({"pick_ssh_key_file", Mode::Async, {{"input", ArgType::Record, record_reader<ssh_hosts::PickSshKeyFileInput>()}}, {"app"}});
  t.add({"rename_session_folder", Mode::Sync, {{"input", ArgType::Record, record_reader<ssh_hosts::RenameSessionFolderInput>()}}, {}});
  t.add({"reorder_session_items", Mode::Sync, {{"input", ArgType::Record, record_reader<ssh_hosts::ReorderSessionItemsInput>()}}, {}});
  // `sourceFile` may be null, while `rawHostLine` must be text.
  t.add({"split_session_host_alias", Mode::Sync, {{"rawHostLine", ArgType::Text}, {"sourceFile", ArgType::TextOrNull}}, {}});
  t.add({"update_session_host", Mode::Sync, {{"input", ArgType::Record, record_reader<ssh_hosts::SshHostWriteInput>()}}, {}});
  // The pane's number is required here, where the filer commands below accept null. As a pool task
  // of its own, the call does not queue behind synchronous commands.
  t.add({"cancel_transfer", Mode::Async, {{"paneId", ArgType::U32}}, {"builtinSftp"}});
  // The pattern that most filer commands follow: `paneId` and `host` may be null, `paneType` and
  // `shellType` must be text, and the same four states are named. A change to this shared part has
  // to be made in each entry that repeats it.
  t.add({"filer_download_file", Mode::Async, {{"paneId", ArgType::U32OrNull}, {"paneType", ArgType::Text}, {"shellType", ArgType::Text}, {"remotePath", ArgType::Text}, {"saveTo", ArgType::Text}, {"host", ArgType::TextOrNull}}, {"app", "settingsState", "builtinSftp", "promptBroker"}});
  // The form for several items takes a list of paths, and a target directory instead of a target
  // file; `basePath` is text of its own beside them.
  t.add({"filer_download_items", Mode::Async, {{"paneId", ArgType::U32OrNull}, {"paneType", ArgType::Text}, {"shellType", ArgType::Text}, {"remotePaths", ArgType::TextList}, {"saveToDir", ArgType::Text}, {"basePath", ArgType::Text}, {"host", ArgType::TextOrNull}}, {"app", "settingsState", "builtinSftp", "promptBroker"}});
  t.add({"filer_upload_file", Mode::Async, {{"paneId", ArgType::U32OrNull}, {"paneType", ArgType::Text}, {"shellType", ArgType::Text}, {"localPath", ArgType::Text}, {"remotePath", ArgType::Text}, {"host", ArgType::TextOrNull}}, {"app", "settingsState", "builtinSftp", "promptBroker"}});
  t.add({"filer_upload_items", Mode::Async, {{"paneId", ArgType::U32OrNull}, {"paneType", ArgType::Text}, {"shellType", ArgType::Text}, {"localPaths", ArgType::TextList}, {"remoteDir", ArgType::Text}, {"host", ArgType::TextOrNull}}, {"app", "settingsState", "builtinSftp", "promptBroker"}});
  // Same shape as filer_upload_file, but the local side comes under the key `tempPath`.
  t.add({"filer_upload_opened_file", Mode::Async, {{"paneId", ArgType::U32OrNull}, {"paneType", ArgType::Text}, {"shellType", ArgType::Text}, {"tempPath", ArgType::Text}, {"remotePath", ArgType::Text}, {"host", ArgType::TextOrNull}}, {"app", "settingsState", "builtinSftp", "promptBroker"}});
  // Takes the same `srcPaths` and `destDir` as filer_copy_items and filer_move_items, so one set
  // of values serves the check and the operation.
  t.add({"check_existing_copy_items", Mode::Async, {{"paneId", ArgType::U32OrNull}, {"srcPaths", ArgType::TextList}, {"destDir", ArgType::Text}, {"paneType", ArgType::Text}, {"shellType", ArgType::Text}, {"host", ArgType::TextOrNull}}, {"app", "settingsState", "builtinSftp", "promptBroker"}});
  // The one check in this group that is Sync and names no pane, host or state; its three arguments
  // also appear in filer_download_items.
  t.add({"check_existing_download_files", Mode::Sync, {{"remotePaths", ArgType::TextList}, {"saveToDir", ArgType::Text}, {"basePath", ArgType::Text}}, {}});
  t.add({"check_existing_upload_file", Mode::Async, {{"paneId", ArgType::U32OrNull}, {"localPath", ArgType::Text}, {"remotePath", ArgType::Text}, {"paneType", ArgType::Text}, {"shellType", ArgType::Text}, {"host", ArgType::TextOrNull}}, {"app", "settingsState", "builtinSftp", "promptBroker"}});
  t.add({"check_existing_upload_items", Mode::Async, {{"paneId", ArgType::U32OrNull}, {"localPaths", ArgType::TextList}, {"remoteDir", ArgType::Text}, {"paneType", ArgType::Text}, {"shellType", ArgType::Text}, {"host", ArgType::TextOrNull}}, {"app", "settingsState", "builtinSftp", "promptBroker"}});
  // `mode` arrives as text, not as a number, so a body has to parse it. `owner` may be null on its
  // own, whatever the mode is.
  t.add({"filer_chmod", Mode::Async, {{"paneId", ArgType::U32OrNull}, {"paneType", ArgType::Text}, {"shellType", ArgType::Text}, {"path", ArgType::Text}, {"mode", ArgType::Text}, {"owner", ArgType::TextOrNull}, {"host", ArgType::TextOrNull}}, {"app", "settingsState", "builtinSftp", "promptBroker"}});
  t.add({"filer_copy_items", Mode::Async, {{"paneId", ArgType::U32OrNull}, {"paneType", ArgType::Text}, {"shellType", ArgType::Text}, {"srcPaths", ArgType::TextList}, {"destDir", ArgType::Text}, {"host", ArgType::TextOrNull}}, {"app", "settingsState", "builtinSftp", "promptBroker"}});
  t.add({"filer_delete", Mode::Async, {{"paneId", ArgType::U32OrNull}, {"paneType", ArgType::Text}, {"shellType", ArgType::Text}, {"path", ArgType::Text}, {"host", ArgType::TextOrNull}}, {"app", "settingsState", "builtinSftp", "promptBroker"}});
  t.add({"filer_list_dir", Mode::Async, {{"paneId", ArgType::U32OrNull}, {"paneType", ArgType::Text}, {"shellType", ArgType::Text}, {"path", ArgType::Text}, {"host", ArgType::TextOrNull}}, {"app", "settingsState", "builtinSftp", "promptBroker"}});
  t.add({"filer_mkdir", Mode::Async, {{"paneId", ArgType::U32OrNull}, {"paneType", ArgType::Text}, {"shellType", ArgType::Text}, {"path", ArgType::Text}, {"name", ArgType::Text}, {"host", ArgType::TextOrNull}}, {"app", "settingsState", "builtinSftp", "promptBroker"}});
  // Same arguments and states as filer_copy_items; only the name tells the two apart.
  t.add({"filer_move_items", Mode::Async, {{"paneId", ArgType::U32OrNull}, {"paneType", ArgType::Text}, {"shellType", ArgType::Text}, {"srcPaths", ArgType::TextList}, {"destDir", ArgType::Text}, {"host", ArgType::TextOrNull}}, {"app", "settingsState", "builtinSftp", "promptBroker"}});
  t.add({"filer_open_file", Mode::Async, {{"paneId", ArgType::U32OrNull}, {"paneType", ArgType::Text}, {"shellType", ArgType::Text}, {"remotePath", ArgType::Text}, {"host", ArgType::TextOrNull}}, {"settingsState", "builtinSftp", "promptBroker", "app"}});
  t.add({"filer_pick_download_dir", Mode::Async, {}, {"app"}});
  // Of the four filer_pick_ commands that take files or directories for transfer, see the keys:
  // this one requires `defaultPath` as text, the others have no arguments.
  t.add({"filer_pick_file_to_download", Mode::Async, {{"defaultPath", ArgType::Text}}, {"app"}});
  t.add({"filer_pick_file_to_upload", Mode::Async, {}, {"app"}});
  t.add({"filer_pick_files_to_upload", Mode::Async, {}, {"app"}});
  t.add({"filer_pick_folder_to_upload", Mode::Async, {}, {"app"}});
  // The old and the new name come as separate arguments beside `path`.
  t.add({"filer_rename", Mode::Async, {{"paneId", ArgType::U32OrNull}, {"paneType", ArgType::Text}, {"shellType", ArgType::Text}, {"path", ArgType::Text}, {"oldName", ArgType::Text}, {"newName", ArgType::Text}, {"host", ArgType::TextOrNull}}, {"app", "settingsState", "builtinSftp", "promptBroker"}});
  t.add({"filer_touch", Mode::Async, {{"paneId", ArgType::U32OrNull}, {"paneType", ArgType::Text}, {"shellType", ArgType::Text}, {"path", ArgType::Text}, {"name", ArgType::Text}, {"host", ArgType::TextOrNull}}, {"app", "settingsState", "builtinSftp", "promptBroker"}});
  // Has no `paneId` and names no state: the pane type, the shell type and the host are all that a
  // body gets.
  t.add({"get_host_mac_address", Mode::Async, {{"paneType", ArgType::Text}, {"shellType", ArgType::Text}, {"host", ArgType::TextOrNull}}, {}});
  t.add({"get_wsl_path", Mode::Async, {{"distribution", ArgType::TextOrNull}}, {}});
  // `host` must be text here, whereas the filer commands accept null for it.
  t.add({"verify_ssh_host_connection", Mode::Async, {{"host", ArgType::Text}}, {"settingsState"}});
}

}  // namespace bq::lib
