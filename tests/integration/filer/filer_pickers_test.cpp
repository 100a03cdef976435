// The five pickers with scripted dialogs: each answers the scripted path or paths, null when the
// dialog is cancelled, and asks with its own kind, title and suggested name.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/served_app.hpp"

namespace bq::test {
namespace {

namespace fs = std::filesystem;

// Parses one JSON value per line, in file order. A file that cannot be opened yields an empty
// vector rather than an error, so the caller has to check the size before it trusts the entries.
std::vector<Json> read_json_lines(const fs::path& file) {
  std::vector<Json> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
  return out;
}

TEST(FilerPickers, AnswerTheScriptedPathsOrNull) {
  TempDir dir;
  const auto script = dir.path() / "dialogs";
  // One line per dialog, in the order the calls below open them: an array of paths is a choice,
  // null is a cancel. The stream is a temporary, so the script is flushed and closed at the end of
  // this statement, before the app starts.
  std::ofstream(script) << R"(["/home/u/it's a file"])" "\n"
                        << "null\n"
                        << R"(["/a/one", "/b/two words"])" "\n"
                        << R"(["/only/one"])" "\n"
                        << "null\n"
                        << R"(["/up/folder"])" "\n"
                        << R"(["/save/report.txt"])" "\n"
                        << "null\n"
                        << R"(["/downloads"])" "\n";
  ServedApp app({.env = {{"BRISQUEL_TEST_DIALOGS", script.string()}}});
  BridgeClient page(app.port(), app.token());

  struct Call { const char* cmd; Json args; Json answer; };
  // The order is part of the test, since the nth call is answered from the nth script line; a row
  // added here needs its script line and its entry in the expected requests. The single-path
  // pickers answer a bare string, while the multi-file picker keeps the array even for one choice,
  // as with "/only/one".
  const Call calls[] = {
      {"filer_pick_file_to_upload", Json::object(), "/home/u/it's a file"},
      {"filer_pick_file_to_upload", Json::object(), nullptr},
      {"filer_pick_files_to_upload", Json::object(), Json::array({"/a/one", "/b/two words"})},
      {"filer_pick_files_to_upload", Json::object(), Json::array({"/only/one"})},
      {"filer_pick_folder_to_upload", Json::object(), nullptr},
      {"filer_pick_folder_to_upload", Json::object(), "/up/folder"},
      {"filer_pick_file_to_download", {{"defaultPath", "report.txt"}}, "/save/report.txt"},
      {"filer_pick_download_dir", Json::object(), nullptr},
      {"filer_pick_download_dir", Json::object(), "/downloads"},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.cmd);
    auto r = page.call(c.cmd, c.args);
    ASSERT_TRUE(r && r->ok) << (r ? r->value.dump() : "no answer");
    EXPECT_EQ(r->value, c.answer);
  }
  // The save picker without its suggested name is rejected before any dialog opens.
  auto rejected = page.call("filer_pick_file_to_download", Json::object());
  ASSERT_TRUE(rejected.has_value());
  EXPECT_FALSE(rejected->ok);
  EXPECT_NE(rejected->value.get<std::string>().find("defaultPath"), std::string::npos) << rejected->value.dump();

  // The requests are read back from a file beside the script, one line per dialog asked for. Ten
  // calls were made but nine lines are expected, because the rejected one must leave none. The
  // size check has to stop the test on a mismatch, as the loop below indexes the nine expected
  // pairs by the same i.
  const auto asked = read_json_lines(script.string() + ".requests");
  ASSERT_EQ(asked.size(), 9u);
  const std::pair<const char*, const char*> want[] = {
      {"open_file", "Select file to upload"},         {"open_file", "Select file to upload"},
      {"open_files", "Select files to upload"},       {"open_files", "Select files to upload"},
      {"pick_folder", "Select folder to upload"},     {"pick_folder", "Select folder to upload"},
      {"save_file", "Save file as"},                  {"pick_folder", "Download destination folder"},
      {"pick_folder", "Download destination folder"},
  };
  for (std::size_t i = 0; i < asked.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(asked[i].at("kind"), want[i].first);
    EXPECT_EQ(asked[i].at("title"), want[i].second);
    EXPECT_EQ(asked[i].at("start_dir"), "");
    // Index 6 is the seventh call, the save picker, and the only one given a defaultPath.
    EXPECT_EQ(asked[i].at("default_name"), i == 6 ? "report.txt" : "");
  }
}

// Served without a window and without scripted answers: every picker fails with the reason instead
// of answering null, which the page would take for the user's cancel.
TEST(FilerPickers, WithoutAWindowEachPickerSaysSo) {
  ServedApp app;
  BridgeClient page(app.port(), app.token());
  // The arguments are complete, defaultPath included, so that a failure comes from the absent
  // window and not from the argument check the test above exercises.
  const std::pair<const char*, Json> calls[] = {
      {"filer_pick_file_to_upload", Json::object()},   {"filer_pick_files_to_upload", Json::object()},
      {"filer_pick_folder_to_upload", Json::object()}, {"filer_pick_file_to_download", {{"defaultPath", "a.txt"}}},
      {"filer_pick_download_dir", Json::object()},     {"pick_ssh_key_file", {{"input", {{"initial_dir", nullptr}}}}},
  };
  for (const auto& [cmd, args] : calls) {
    SCOPED_TRACE(cmd);
    auto r = page.call(cmd, args);
    ASSERT_TRUE(r.has_value());
    // A cancel comes back as ok with a null value, so ok must be false here for the two to be told
    // apart.
    EXPECT_FALSE(r->ok);
    EXPECT_EQ(r->value, "No file dialog can be shown: this run has no window");
  }
}

}  // namespace
}  // namespace bq::test
