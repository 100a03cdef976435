// Structured arguments reach the bodies through the JSON engine, with the dispatcher's own wrapper.
#include <gtest/gtest.h>

#include "app/register_all.hpp"
#include "connection_backend/prompt/records.hpp"
#include "lib/arg_reader.hpp"
#include "settings/app_settings.hpp"
#include "ssh_hosts/input_records.hpp"

namespace bq::lib {
namespace {

// Checks argument reading against the command table that register_all fills, so the specs and
// record readers under test are the registered ones. The fixture builds a fresh table before each
// test, and its read() takes a command name and JSON text through lookup, parsing and read_args.
// Two tests use that path for accepted and refused payloads, while the last walks the table
// itself.
class CommandTableRecords : public ::testing::Test {
protected:
  void SetUp() override {
    app::register_all(table_);
  }
  std::expected<Args, std::string> read(std::string_view command, std::string_view payload) {
    const CommandSpec* spec = table_.find(command);
    // An unknown name comes back as an error, so a renamed command fails its test with a message
    // instead of dereferencing null.
    if (spec == nullptr) return std::unexpected(std::string("no such command"));
    return read_args(*spec, Json::parse(payload));
  }
  CommandTable table_;
};

TEST_F(CommandTableRecords, RecordArgumentsAreReadIntoTheirRecords) {
  // The key is repeated on purpose: the later value wins, so "lab" replaces "work" and no error is
  // raised.
  auto args = read("add_session_folder", R"({"input":{"folder_name":"work","folder_name":"lab"}})");
  ASSERT_TRUE(args.has_value()) << args.error();
  EXPECT_EQ(args->record<ssh_hosts::AddSessionFolderInput>("input").folder_name, "lab");

  // A record may also come as an array, filled by position: 9 becomes request_id and null leaves
  // secret empty.
  auto auth = read("respond_builtin_auth", R"({"response":[9,null]})");
  ASSERT_TRUE(auth.has_value()) << auth.error();
  EXPECT_EQ(auth->record<connection_backend::AuthResponse>("response").request_id, 9u);
  EXPECT_FALSE(auth->record<connection_backend::AuthResponse>("response").secret);
}

TEST_F(CommandTableRecords, RecordFailuresNameKeyCommandAndReaderMessage) {
  struct Case { const char* command; const char* payload; const char* error; };
  // Messages are compared whole, so any change of wording fails here. The pane_id 256 is one past
  // the largest u8, 255, and in the last case the first item is valid, so the error comes from the
  // second.
  const Case cases[] = {
      {"add_session_folder", R"({"input":{}})", "invalid args `input` for command `add_session_folder`: missing field `folder_name`"},
      {"add_session_folder", R"({"input":"x"})",
       "invalid args `input` for command `add_session_folder`: invalid type: string \"x\", expected struct AddSessionFolderInput"},
      {"add_session_folder", R"({})", "invalid args `input` for command `add_session_folder`: command add_session_folder missing required key input"},
      {"save_settings", R"({"settings":null})", "invalid args `settings` for command `save_settings`: invalid type: null, expected struct AppSettings"},
      {"save_settings", R"({"settings":{}})", "invalid args `settings` for command `save_settings`: missing field `restore_on_startup`"},
      {"save_logs_to_directory", R"({"paneData":[{"pane_id":256,"file_name":"a","format":"raw"}],"directory":"/d"})",
       "invalid args `paneData` for command `save_logs_to_directory`: invalid value: integer `256`, expected u8"},
      {"reorder_session_items", R"({"input":{"items":[{"type":"host","name":"a"},{"name":"b"}]}})",
       "invalid args `input` for command `reorder_session_items`: missing field `type`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    auto got = read(c.command, c.payload);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.error);
  }
}

TEST_F(CommandTableRecords, EveryRecordArgumentHasAReader) {
  for (auto name : table_.names()) {
    // find() needs no null check here, since the name was just listed by the same table.
    for (const auto& arg : table_.find(name)->args) {
      if (arg.type == ArgType::Record || arg.type == ArgType::RecordList) {
        EXPECT_TRUE(static_cast<bool>(arg.reader)) << name << " " << arg.key;
      }
    }
  }
}

}  // namespace
}  // namespace bq::lib
