#include "filer/commands.hpp"

#include "transfer/api.hpp"

namespace bq::filer {

// Rows without a body answer "not available yet: <name>" after their arguments are read.
void register_commands(lib::CommandTable& t) {
  using A = lib::ArgType;
  using lib::Mode, transfer::check_args, transfer::routed_args, transfer::kRemoteStates;
  t.add({"filer_list_dir", Mode::Async, routed_args({{"path", A::Text}}), kRemoteStates});
  t.add({"filer_mkdir", Mode::Async, routed_args({{"path", A::Text}, {"name", A::Text}}), kRemoteStates});
  t.add({"filer_touch", Mode::Async, routed_args({{"path", A::Text}, {"name", A::Text}}), kRemoteStates});
  t.add({"filer_rename", Mode::Async, routed_args({{"path", A::Text}, {"oldName", A::Text}, {"newName", A::Text}}), kRemoteStates});
  t.add({"filer_delete", Mode::Async, routed_args({{"path", A::Text}}), kRemoteStates});
  t.add({"filer_chmod", Mode::Async, routed_args({{"path", A::Text}, {"mode", A::Text}, {"owner", A::TextOrNull}}), kRemoteStates});
  t.add({"filer_copy_items", Mode::Async, routed_args({{"srcPaths", A::TextList}, {"destDir", A::Text}}), kRemoteStates});
  t.add({"filer_move_items", Mode::Async, routed_args({{"srcPaths", A::TextList}, {"destDir", A::Text}}), kRemoteStates});
  t.add({"check_existing_copy_items", Mode::Async, check_args({{"srcPaths", A::TextList}, {"destDir", A::Text}}), kRemoteStates});

  t.add({"filer_open_file", Mode::Async, routed_args({{"remotePath", A::Text}}), {"settingsState", "builtinSftp", "promptBroker", "app"}});
  t.add({"filer_upload_opened_file", Mode::Async, routed_args({{"tempPath", A::Text}, {"remotePath", A::Text}}), kRemoteStates});

  t.add({"filer_pick_download_dir", Mode::Async, {}, {"app"}});
  t.add({"filer_pick_file_to_download", Mode::Async, {{"defaultPath", A::Text}}, {"app"}});
  t.add({"filer_pick_file_to_upload", Mode::Async, {}, {"app"}});
  t.add({"filer_pick_files_to_upload", Mode::Async, {}, {"app"}});
  t.add({"filer_pick_folder_to_upload", Mode::Async, {}, {"app"}});

  t.add({"get_host_mac_address", Mode::Async, {{"paneType", A::Text}, {"shellType", A::Text}, {"host", A::TextOrNull}}, {}});
  t.add({"get_wsl_path", Mode::Async, {{"distribution", A::TextOrNull}}, {}});
}

}  // namespace bq::filer
