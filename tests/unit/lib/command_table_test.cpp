/*
 * Fills one table from the four registration functions and compares it with the list of commands
 * expected to be asynchronous, then checks how log text is escaped onto one line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "lib/commands.hpp"
#include "lib/pending_commands.hpp"
#include "lib/plugin_commands.hpp"
#include "panes/log_commands.hpp"

namespace bq::lib {
namespace {

// The page relies on exactly these names; a rename or a lost registration breaks it silently.
const std::set<std::string_view> kAsync = {
    "filer_chmod", "filer_copy_items", "filer_delete", "filer_download_file", "filer_download_items",
    "filer_list_dir", "filer_mkdir", "filer_move_items", "filer_open_file", "filer_pick_download_dir",
    "filer_pick_file_to_download", "filer_pick_file_to_upload", "filer_pick_files_to_upload",
    "filer_pick_folder_to_upload", "filer_rename", "filer_touch", "filer_upload_file", "filer_upload_items",
    "filer_upload_opened_file", "check_existing_copy_items", "check_existing_upload_file",
    "check_existing_upload_items", "cancel_transfer", "get_host_mac_address", "get_wsl_path",
    "pick_ssh_key_file", "save_log", "save_logs_to_directory", "verify_ssh_host_connection"};

TEST(CommandTable, AsyncModesMatchTheContract) {
  CommandTable table;
  register_commands(table);
  register_plugin_commands(table);
  panes::register_log_commands(table);
  register_pending_commands(table);
  for (auto name : table.names()) {
    SCOPED_TRACE(name);
    if (name.starts_with("plugin:")) continue;
    const auto* spec = table.find(name);
    ASSERT_NE(spec, nullptr);
    // Compares both ways: an Async row absent from the set fails, and so does a listed name
    // registered with another mode.
    EXPECT_EQ(spec->mode == Mode::Async, kAsync.contains(name));
    EXPECT_GE(name.size(), 8u);
    EXPECT_LE(name.size(), 31u);
  }
  // The loop above sees registered names only, so a listed command that lost its registration
  // shows up here.
  for (auto name : kAsync) EXPECT_NE(table.find(name), nullptr) << name;
}

TEST(LogMessage, ControlCharactersStayOnOneLine) {
  // The backslash itself is doubled, which keeps a typed "\n" distinct from an escaped line feed.
  EXPECT_EQ(one_line("a\nb\r\tc\x1b[0m\\"), "a\\nb\\r\\tc\\x1b[0m\\\\");
  EXPECT_EQ(one_line(""), "");
  EXPECT_EQ(one_line("日本語"), "日本語");
}

}  // namespace
}  // namespace bq::lib
