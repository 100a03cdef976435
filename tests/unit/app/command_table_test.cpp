#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/register_all.hpp"
#include "base/one_line.hpp"

namespace bq::app {
namespace {

// The page relies on exactly these names; a rename or a lost registration breaks it silently.
const std::set<std::string_view> kAsync = {
    "filer_chmod", "filer_copy_items", "filer_delete", "filer_download_file", "filer_download_items",
    "filer_list_dir", "filer_mkdir", "filer_move_items", "filer_open_file", "filer_pick_download_dir",
    "filer_pick_file_to_download", "filer_pick_file_to_upload", "filer_pick_files_to_upload",
    "filer_pick_folder_to_upload", "filer_rename", "filer_touch", "filer_upload_file", "filer_upload_items",
    "filer_upload_opened_file", "check_existing_copy_items", "check_existing_upload_file",
    "check_existing_upload_items", "cancel_transfer", "get_host_mac_address", "get_wsl_path",
    "pick_ssh_key_file", "save_log", "save_logs_to_directory", "verify_ssh_host_connection",
    // Outside the fixed list: the assistant's calls wait on the network, the saved passwords on the
    // keyring, the agent dialog's on the agent (and on the page, for a key's pass phrase).
    "list_llm_models", "stream_llm_response", "generate_llm_autocomplete", "get_password_entries",
    "delete_password_entry", "get_saved_password_prompts", "inject_saved_password", "is_password_duplicate",
    "save_password", "list_ssh_agent_keys", "add_ssh_agent_key", "remove_ssh_agent_key"};

TEST(CommandTable, AsyncModesMatchTheContract) {
  lib::CommandTable table;
  register_all(table);
  for (auto name : table.names()) {
    SCOPED_TRACE(name);
    if (name.starts_with("plugin:")) continue;
    const auto* spec = table.find(name);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->mode == lib::Mode::Async, kAsync.contains(name));
    EXPECT_GE(name.size(), 8u);
    EXPECT_LE(name.size(), 31u);
  }
  for (auto name : kAsync) EXPECT_NE(table.find(name), nullptr) << name;
}

// The only synchronous rows that run on the event-loop thread: they touch the window's toolkit
// (dialogs). Every other synchronous row runs on the serial executor, so that a slow one holds neither
// the window nor the typing.
const std::set<std::string_view> kWindow = {"select_save_log_directory"};

TEST(CommandTable, OnlyRowsThatTouchTheWindowRunOnTheEventLoop) {
  lib::CommandTable table;
  register_all(table);
  for (auto name : table.names()) {
    SCOPED_TRACE(name);
    const auto* spec = table.find(name);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->mode == lib::Mode::Window, kWindow.contains(name));
    // Keystrokes and terminal sizes are the direct rows, in the order they came; they wait only for
    // the start of their pane's program.
    EXPECT_EQ(spec->mode == lib::Mode::Direct, name == "pty_write" || name == "set_pty_size");
    EXPECT_EQ(spec->pane_order == lib::PaneOrder::KeysWait, name == "init_pty" || name == "reconnect_pane");
    if (spec->pane_order == lib::PaneOrder::KeysWait) {
      EXPECT_EQ(spec->mode, lib::Mode::Sync);
    }
  }
  for (auto name : kWindow) EXPECT_NE(table.find(name), nullptr) << name;
  // The slow ones among them, by name: key generation, probes, fonts, the edits of ~/.ssh, the stored files.
  for (std::string_view name :
       {"generate_ssh_key", "get_ssh_public_key", "check_startup_requirements", "get_system_fonts", "add_session_host",
        "update_session_host", "delete_session_host", "split_session_host_alias", "add_session_folder",
        "rename_session_folder", "delete_session_folder", "reorder_session_items", "move_identity_files",
        "apply_ssh_config_repairs", "save_session", "save_settings", "quit_app"}) {
    SCOPED_TRACE(name);
    const auto* spec = table.find(name);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->mode, lib::Mode::Sync);
  }
}

// The page calls these outside its fixed list; each must be registered (unbuilt ones answer "not
// available yet: <name>") rather than answer "command <name> not found".
TEST(CommandTable, ThePagesOtherCallsAreRegistered) {
  lib::CommandTable table;
  register_all(table);
  for (std::string_view name :
       {"list_llm_models", "stream_llm_response", "cancel_llm_response", "generate_llm_autocomplete",
        "cancel_llm_autocomplete", "get_password_entries", "delete_password_entry", "get_saved_password_prompts",
        "inject_saved_password", "is_password_duplicate", "save_password", "list_ssh_agent_keys",
        "add_ssh_agent_key", "remove_ssh_agent_key"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(table.find(name), nullptr);
  }
}

TEST(LogMessage, ControlCharactersStayOnOneLine) {
  EXPECT_EQ(base::one_line("a\nb\r\tc\x1b[0m\\"), "a\\nb\\r\\tc\\x1b[0m\\\\");
  EXPECT_EQ(base::one_line(""), "");
  EXPECT_EQ(base::one_line("日本語"), "日本語");
}

}  // namespace
}  // namespace bq::app
