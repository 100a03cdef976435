#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "base/json.hpp"
#include "base/sys_error.hpp"
#include "panes/log_commands.hpp"
#include "panes/pane_log.hpp"
#include "platform/paths.hpp"
#include "support/dialog_script.hpp"
#include "support/test_env.hpp"

namespace bq::panes {
namespace {

namespace fs = std::filesystem;

using test::DialogScript;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A pane with an open log holding `content` (appended, maybe not yet written out by the handle).
class LoggedPane {
public:
  LoggedPane(AppState& state, std::uint8_t id, std::string_view content) : state_(state), id_(id) {
    path_ = *pane_log_path(id);
    auto log = PaneLog::open(path_, PaneLog::Open::Truncate);
    EXPECT_TRUE(log.has_value());
    (*log)->append(content);
    state.set_log(id, *log);
  }
  ~LoggedPane() {
    state_.forget_log(id_);
    fs::remove(path_);
  }
  const fs::path& path() const { return path_; }

private:
  AppState& state_;
  std::uint8_t id_;
  fs::path path_;
};

fs::path save_prefs_file() { return *platform::app_config_dir() / "save_prefs.json"; }

TEST(SaveLog, SavesInTheFormOfTheChosenExtensionAndRemembersTheFolder) {
  AppState state;
  panes::SavePrefs prefs;
  DialogScript app;
  test::TempDir out;
  LoggedPane pane(state, 41, "\x1b[31mred\x1b[0m & plain\r\n");
  fs::remove(save_prefs_file());

  app.answers.push_back({(out.path() / "first.HTML").string()});
  auto saved = save_log(state, prefs, app, 41, "web01: prod");
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_TRUE(*saved);
  EXPECT_NE(slurp(out.path() / "first.HTML").find("<span style=\"color:#cd3131;\">red</span> &amp; plain\r\n</pre>"),
            std::string::npos);

  ASSERT_EQ(app.asked.size(), 1u);
  const auto& request = app.asked[0];
  EXPECT_EQ(request.kind, platform::FileDialogRequest::Kind::SaveFile);
  EXPECT_EQ(request.title, "Save Terminal Log");
  EXPECT_EQ(request.start_dir, "");
  EXPECT_EQ(request.default_name.rfind("output-web01_ prod-", 0), 0u) << request.default_name;
  EXPECT_EQ(request.default_name.size(), std::string("output-web01_ prod-2026-03-05-09-07-02.log").size());
  ASSERT_EQ(request.filters.size(), 4u);
  EXPECT_EQ(request.filters[0].name, "Decoded Log (*.log)");
  EXPECT_EQ(request.filters[1].name, "Decoded Text (*.txt)");
  EXPECT_EQ(request.filters[2].name, "HTML (*.html)");
  EXPECT_EQ(request.filters[3].name, "Raw ANSI Log (*.raw)");
  EXPECT_EQ(request.filters[3].extensions, std::vector<std::string>{"raw"});

  // The folder is remembered in memory and in save_prefs.json, and the next dialog starts there.
  EXPECT_EQ(prefs.last_save_dir, out.path().string());
  EXPECT_EQ(Json::parse(slurp(save_prefs_file())), (Json{{"last_save_dir", out.path().string()}}));
  app.answers.push_back({(out.path() / "second").string()});
  app.answers.push_back({(out.path() / "third.raw").string()});
  ASSERT_TRUE(save_log(state, prefs, app, 41, "x").value_or(false));
  ASSERT_TRUE(save_log(state, prefs, app, 41, "x").value_or(false));
  EXPECT_EQ(app.asked[1].start_dir, out.path().string());
  EXPECT_EQ(slurp(out.path() / "second"), "red & plain\n");  // no known extension: text
  EXPECT_EQ(slurp(out.path() / "third.raw"), "\x1b[31mred\x1b[0m & plain\r\n");
}

TEST(SaveLog, CancelRefusalAndMissingLog) {
  AppState state;
  panes::SavePrefs prefs;
  prefs.last_save_dir = "/somewhere";
  DialogScript app;
  test::TempDir out;

  // Cancelled: false, nothing remembered.
  auto cancelled = save_log(state, prefs, app, 42, "p");
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_FALSE(*cancelled);
  EXPECT_EQ(prefs.last_save_dir, "/somewhere");
  EXPECT_EQ(app.asked.at(0).start_dir, "/somewhere");

  // An answer that is no local path.
  app.answers.push_back({"file:///tmp/x.log"});
  auto refused = save_log(state, prefs, app, 42, "p");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().rfind("Unsupported path: ", 0), 0u);

  // A pane without a log (a file pane): the dialog is shown, then the system's text.
  fs::remove(*pane_log_path(42));
  app.answers.push_back({(out.path() / "a.log").string()});
  auto missing = save_log(state, prefs, app, 42, "p");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory");
  EXPECT_FALSE(fs::exists(out.path() / "a.log"));
  EXPECT_EQ(prefs.last_save_dir, "/somewhere");
}

// Without a window the commands say that no dialog can be shown, rather than answering as if the user
// had cancelled (which the page takes quietly).
TEST(SaveLog, WithoutAWindowBothDialogsFailAndNothingIsAsked) {
  AppState state;
  panes::SavePrefs prefs;
  DialogScript app;
  app.windowless = true;
  const LoggedPane pane(state, 42, "output");
  const std::string why = "No file dialog can be shown: this run has no window";
  const auto saved = save_log(state, prefs, app, 42, "p");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), why);
  const auto folder = select_save_log_directory(prefs, app);
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error(), why);
  EXPECT_TRUE(app.asked.empty());
}

// The dialogs speak the interface language; any language but Japanese is English.
TEST(SaveLog, DialogTitlesFollowTheInterfaceLanguage) {
  const struct {
    const char* language;
    const char* save_title;
    const char* folder_title;
  } cases[] = {
      {"ja", "ターミナルログを保存", "ログの保存先フォルダーを選択"},
      {"en", "Save Terminal Log", "Select Directory to Save Logs"},
      {"", "Save Terminal Log", "Select Directory to Save Logs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    AppState state;
    panes::SavePrefs prefs;
    DialogScript app;
    const LoggedPane pane(state, 42, "output");
    (void)save_log(state, prefs, app, 42, "p", c.language);
    (void)select_save_log_directory(prefs, app, c.language);
    ASSERT_EQ(app.asked.size(), 2u);
    EXPECT_EQ(app.asked[0].title, c.save_title);
    EXPECT_EQ(app.asked[1].title, c.folder_title);
  }
}

TEST(SelectSaveLogDirectory, RemembersForThisRunOnly) {
  panes::SavePrefs prefs;
  DialogScript app;
  test::TempDir out;
  fs::remove(save_prefs_file());

  auto cancelled = select_save_log_directory(prefs, app);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error(), "Directory selection cancelled");
  EXPECT_EQ(app.asked.at(0).kind, platform::FileDialogRequest::Kind::PickFolder);
  EXPECT_EQ(app.asked.at(0).title, "Select Directory to Save Logs");

  app.answers.push_back({out.path().string()});
  auto chosen = select_save_log_directory(prefs, app);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, out.path().string());
  EXPECT_EQ(prefs.last_save_dir, out.path().string());
  EXPECT_FALSE(fs::exists(save_prefs_file()));
  (void)select_save_log_directory(prefs, app);
  EXPECT_EQ(app.asked.at(2).start_dir, out.path().string());
}

TEST(SaveLogsToDirectory, NamesFormatsAndSkips) {
  AppState state;
  test::TempDir out;
  LoggedPane a(state, 43, "first\r\n");
  LoggedPane b(state, 44, "\x1b[1mbold\x1b[0m\r\n");
  fs::remove(*pane_log_path(45));  // a pane without a log
  const std::vector<BatchLogSaveItem> items = {
      {43, "run.log", "log"},
      {44, "run.log", "raw"},
      {45, "gone.log", "log"},
      {44, "a:b?.log", "html"},
  };
  ASSERT_TRUE(save_logs_to_directory(state, items, out.path().string()).has_value());
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(out.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "a_b_.log");
  EXPECT_EQ(names[1].substr(0, 4), "run.");  // run.{time stamp}.log
  EXPECT_EQ(names[1].size(), std::string("run.20260305090702.log").size());
  EXPECT_EQ(names[2], "run.log");
  EXPECT_EQ(slurp(out.path() / "run.log"), "first\n");
  EXPECT_EQ(slurp(out.path() / names[1]), "\x1b[1mbold\x1b[0m\r\n");
  EXPECT_NE(slurp(out.path() / "a_b_.log").find("<span style=\"font-weight:700;\">bold</span>"), std::string::npos);
}

TEST(SaveLogsToDirectory, BadDirectoryAndAFailingItem) {
  AppState state;
  test::TempDir out;
  LoggedPane a(state, 46, "one\n");
  LoggedPane b(state, 47, "two\n");
  std::ofstream(out.path() / "plain-file") << "x";
  auto not_dir = save_logs_to_directory(state, {{46, "x.log", "log"}}, (out.path() / "plain-file").string());
  ASSERT_FALSE(not_dir.has_value());
  EXPECT_EQ(not_dir.error(), "Invalid directory path");
  EXPECT_FALSE(save_logs_to_directory(state, {{46, "x.log", "log"}}, (out.path() / "missing").string()).has_value());
  // A relative directory would be taken from the working directory: refused, and nothing is written.
  const auto here = fs::current_path();
  fs::current_path(out.path());
  fs::create_directory("relative");
  auto relative = save_logs_to_directory(state, {{46, "x.log", "log"}}, "relative");
  fs::current_path(here);
  ASSERT_FALSE(relative.has_value());
  EXPECT_EQ(relative.error(), "Unsupported path: relative is not a local file path");
  EXPECT_TRUE(fs::is_empty(out.path() / "relative"));

  // The second item cannot be written: the first stays, the third is not tried.
  const std::vector<BatchLogSaveItem> items = {{46, "one.log", "log"}, {47, std::string(300, 'n') + ".log", "log"}, {46, "three.log", "log"}};
  auto failed = save_logs_to_directory(state, items, out.path().string());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "Failed to save log for pane 47: File name too long");
  EXPECT_EQ(slurp(out.path() / "one.log"), "one\n");
  EXPECT_FALSE(fs::exists(out.path() / "three.log"));
}

// Only a log that is not there is "no log". One that cannot be looked at stops the batch with the
// reason, so the close flow keeps the pane (and its log) open instead of closing it as saved.
TEST(SaveLogsToDirectory, ALogThatCannotBeLookedAtIsAFailureNotNoLog) {
  AppState state;
  test::TempDir out;
  LoggedPane a(state, 49, "kept\n");
  const auto path = *pane_log_path(50);
  fs::remove(path);
  fs::create_symlink(path.filename(), path);  // a link to itself: every look at it fails
  const auto result = save_logs_to_directory(state, {{49, "a.log", "log"}, {50, "b.log", "log"}}, out.path().string());
  fs::remove(path);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Failed to save log for pane 50: " + base::errno_text(ELOOP));
  EXPECT_EQ(slurp(out.path() / "a.log"), "kept\n") << "the log before it is saved";
  EXPECT_FALSE(fs::exists(out.path() / "b.log"));
}

TEST(SaveLogsToDirectory, APipeInTheLogsPlaceIsRefusedAtOnce) {
  // A pipe planted where a pane's log belongs would hold the export (and its worker) until someone
  // wrote to it; it is refused without a wait and nothing is left in the target directory.
  AppState state;
  test::TempDir out;
  const auto path = *pane_log_path(48);
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto batch = std::async(std::launch::async, [&] {
    return save_logs_to_directory(state, {{48, "slow.log", "log"}}, out.path().string());
  });
  const bool answered = batch.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  if (!answered) ::close(::open(path.c_str(), O_RDWR));  // lets a waiting export go on, so the test ends
  ASSERT_TRUE(answered) << "the export waited on the pipe";
  const auto result = batch.get();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Failed to save log for pane 48: the log is not a regular file");
  EXPECT_TRUE(fs::is_empty(out.path()));
  fs::remove(path);
}

}  // namespace
}  // namespace bq::panes
