// Pane logs that cannot be kept whole, through the bridge as the page drives them, with real bash
// panes: a log that filled a small runtime directory in one run and is restored in the next, a log
// whose file is removed while the pane logs, and a runtime directory that is read-only from the start.
// Each time the pane tells the page, the log's metadata says where it is incomplete, and a save
// either writes what the log holds with the incomplete line or answers an error in words.
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/marked_run.hpp"
#include "support/served_app.hpp"
#include "support/small_tmpfs.hpp"

namespace bq::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t kDiskBytes = 256 * 1024;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A brisquel whose runtime directory is `runtime`, and a page on it.
struct PaneRun {
  explicit PaneRun(const fs::path& runtime)
      : app(ServedAppOptions{.args = {}, .env = {{"XDG_RUNTIME_DIR", runtime.string()}}}), page(app.port(), app.token()) {}
  Json ok(const std::string& cmd, const Json& args = Json::object()) {
    auto r = page.call(cmd, args);
    if (!r) throw std::runtime_error(cmd + ": no answer");
    if (!r->ok) throw std::runtime_error(cmd + " failed: " + r->value.dump());
    return r->value;
  }
  std::uint8_t start_bash() {
    const std::uint8_t id = ok("open_pane")["pane_ids"].back().get<std::uint8_t>();
    ok("init_pty", {{"paneId", id}, {"cols", 80}, {"rows", 24}, {"host", ""}, {"shellType", "bash"}});
    return id;
  }
  std::optional<BridgeEvent> wait_loss(std::uint8_t id, std::chrono::milliseconds timeout = 20s) {
    return page.wait_event([&](const BridgeEvent& e) { return e.name == "pane-log-incomplete" && e.payload["pane_id"] == id; }, timeout);
  }
  std::size_t losses_told(std::uint8_t id) {
    std::size_t n = 0;
    for (const auto& e : page.events()) n += e.name == "pane-log-incomplete" && e.payload["pane_id"] == id;
    return n;
  }
  // Saves the pane's log in each format into `dir` (a.txt, a.html, a.raw); the answer.
  Json save_all(std::uint8_t id, const fs::path& dir) {
    const Json items = Json::array({{{"pane_id", id}, {"file_name", "a.txt"}, {"format", "txt"}},
                                    {{"pane_id", id}, {"file_name", "a.html"}, {"format", "html"}},
                                    {{"pane_id", id}, {"file_name", "a.raw"}, {"format", "raw"}}});
    auto r = page.call("save_logs_to_directory", {{"paneData", items}, {"directory", dir.string()}});
    if (!r) throw std::runtime_error("save_logs_to_directory: no answer");
    return r->ok ? r->value : Json{{"error", r->value}};
  }

  ServedApp app;
  BridgeClient page;
};

class LostPaneLogs : public ::testing::Test {
protected:
  void SetUp() override {
    if (!disk_.mounted()) GTEST_SKIP() << disk_.why_not();
    fs::permissions(disk_.path(), fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(out_);
  }
  fs::path runtime() const { return disk_.path(); }
  fs::path log_of(std::uint8_t id) const { return runtime() / ("brisquel-pane-" + std::to_string(id) + ".log"); }
  void remount(const std::string& options) {
    ASSERT_EQ(::mount("tmpfs", runtime().c_str(), "tmpfs", MS_REMOUNT | (options == "ro" ? MS_RDONLY : 0),
                      options == "ro" ? nullptr : options.c_str()), 0) << std::strerror(errno);
  }

  TempDir scratch_;
  SmallTmpfs disk_{scratch_.path() / "runtime", kDiskBytes, ::getuid(), ::getgid()};
  fs::path out_ = scratch_.path() / "saved";
};

TEST_F(LostPaneLogs, ALogCutShortInOneRunStaysMarkedWhenTheSessionIsRestoredAndItsGapIsSaved) {
  std::uint8_t id = 0;
  std::uint64_t cut = 0;
  {
    PaneRun first(runtime());
    id = first.start_bash();
    run_marked(first.page, id, "seq 1 200000 | tail -c 1000000; echo done");
    const auto told = first.wait_loss(id);
    ASSERT_TRUE(told.has_value());
    cut = told->payload["logged_bytes"].get<std::uint64_t>();
    EXPECT_EQ(fs::file_size(log_of(id)), cut);
    EXPECT_GT(cut, kDiskBytes / 2);
  }
  // The next run has room again; the page restores the session.
  remount("size=8m");
  PaneRun second(runtime());
  second.ok("restore_panes", {{"paneIds", {id}}, {"rows", 1}, {"cols", 1}});
  EXPECT_TRUE(second.ok("register_log_file", {{"paneId", id}}).is_null());
  const auto told = second.wait_loss(id, 5s);
  ASSERT_TRUE(told.has_value()) << "the restored pane does not say that its log is incomplete";
  EXPECT_EQ(told->payload["logged_bytes"], cut);
  EXPECT_EQ(told->payload["reason"], "No space left on device");
  const auto meta = second.ok("get_pane_log_metadata", {{"paneId", id}});
  EXPECT_EQ(meta["size"], cut);
  EXPECT_EQ(meta["incomplete_after"], cut);

  second.ok("reconnect_pane", {{"paneId", id}, {"cols", 80}, {"rows", 24}, {"host", ""}, {"shellType", "bash"}});
  run_marked(second.page, id, "echo \"after-$((1 + 1))-restart\"");
  EXPECT_EQ(second.ok("get_pane_log_metadata", {{"paneId", id}})["incomplete_after"], cut) << "the mark stays after new output";
  ASSERT_TRUE(second.save_all(id, out_).is_null());

  const std::string log = slurp(log_of(id));
  ASSERT_GT(log.size(), cut);
  EXPECT_EQ(slurp(out_ / "a.raw"), log) << "the raw form is the log, byte for byte";
  // The text runs up to the cut, says so on a line of its own, and goes on with the new output.
  const std::string text = slurp(out_ / "a.txt");
  const std::string gap = "[This log is incomplete: output is missing here, after " + std::to_string(cut) + " bytes";
  const auto gap_at = text.find(gap);
  ASSERT_NE(gap_at, std::string::npos) << text.substr(text.size() - std::min<std::size_t>(text.size(), 600));
  EXPECT_LT(gap_at, text.find("after-2-restart")) << "the new output comes after the gap";
  EXPECT_EQ(text.find("done\n"), std::string::npos) << "the end of the first run's output was never logged";
  const std::string before = log.substr(0, cut);
  std::string cut_line = before.substr(before.rfind('\n') + 1);
  if (cut_line.ends_with('\r')) cut_line.pop_back();  // cut between a line's CR and its LF
  ASSERT_FALSE(cut_line.empty());
  EXPECT_EQ(text.substr(0, gap_at).ends_with("\n" + cut_line + "\n"), true)
      << "the line the log was cut in ends before the gap: " << cut_line;
  const std::string page = slurp(out_ / "a.html");
  EXPECT_LT(page.find(gap), page.find("after-2-restart"));
  // Closing the pane deletes the log and its mark: a new log there is whole.
  second.ok("close_pane", {{"paneId", id}});
  for (const auto& entry : fs::directory_iterator(runtime())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("brisquel-pane-")) << "left behind: " << entry.path();
  }
}

TEST_F(LostPaneLogs, ALogRemovedWhileThePaneLogsIsToldAndWhatItHoldsIsSaved) {
  PaneRun run(runtime());
  const auto id = run.start_bash();
  run_marked(run.page, id, "echo \"before-$((1 + 1))-removal\"");
  ASSERT_TRUE(fs::remove(log_of(id)));
  run_marked(run.page, id, "sleep 1.2; echo \"after-$((1 + 1))-removal\"");
  const auto told = run.wait_loss(id, 10s);
  ASSERT_TRUE(told.has_value()) << "the pane does not say that its log is gone";
  EXPECT_EQ(told->payload["reason"], "its file was removed while the pane was logging");
  const auto held = told->payload["logged_bytes"].get<std::uint64_t>();
  EXPECT_GT(held, 0u);
  EXPECT_EQ(run.ok("get_pane_log_size", {{"paneId", id}}), held) << "the size is what the log holds, not 0";
  const auto meta = run.ok("get_pane_log_metadata", {{"paneId", id}});
  EXPECT_EQ(meta["size"], held);
  EXPECT_EQ(meta["incomplete_after"], held);
  EXPECT_GT(meta["modified_ms"].get<std::uint64_t>(), 0u);

  ASSERT_TRUE(run.save_all(id, out_).is_null());
  EXPECT_EQ(slurp(out_ / "a.raw"), run.page.pty_output(id).substr(0, held));
  const std::string text = slurp(out_ / "a.txt");
  EXPECT_NE(text.find("before-2-removal"), std::string::npos) << text;
  EXPECT_NE(text.find("[This log is incomplete: it stops here, after " + std::to_string(held) + " bytes"), std::string::npos) << text;
  EXPECT_NE(text.find("its file was removed while the pane was logging"), std::string::npos);
  EXPECT_NE(slurp(out_ / "a.html").find("This log is incomplete"), std::string::npos);
  EXPECT_EQ(run.losses_told(id), 1u);
}

TEST_F(LostPaneLogs, ARuntimeFolderReadOnlyFromTheStartIsToldAndNoSaveSucceedsWithNothing) {
  remount("ro");
  PaneRun run(runtime());
  const auto id = run.start_bash();
  run_marked(run.page, id, "echo \"shown-$((1 + 1))-only\"");
  const auto told = run.wait_loss(id, 10s);
  ASSERT_TRUE(told.has_value()) << "the pane does not say that it has no log";
  EXPECT_EQ(told->payload["logged_bytes"], 0);
  EXPECT_NE(told->payload["reason"].get<std::string>().find("Read-only file system"), std::string::npos) << told->payload.dump();
  EXPECT_EQ(run.ok("get_pane_log_metadata", {{"paneId", id}})["incomplete_after"], 0);

  // The raw form has nothing to hold: an error in words, and no file.
  const auto raw = run.save_all(id, out_);
  ASSERT_TRUE(raw.contains("error")) << raw.dump();
  EXPECT_NE(raw["error"].get<std::string>().find("Failed to save log for pane " + std::to_string(id) + ": the pane's log holds nothing"),
            std::string::npos) << raw.dump();
  EXPECT_FALSE(fs::exists(out_ / "a.raw"));
  // The decoded forms say that there is no log of what the pane showed.
  const std::string text = slurp(out_ / "a.txt");
  EXPECT_EQ(text.find("[This log is incomplete: it stops here, after 0 bytes"), 0u) << text;
  EXPECT_NE(text.find("Read-only file system"), std::string::npos) << text;
  EXPECT_NE(slurp(out_ / "a.html").find("after 0 bytes"), std::string::npos);
  EXPECT_EQ(run.losses_told(id), 1u);
}

}  // namespace
}  // namespace bq::test
