// Pane logs in a small RAM-backed runtime directory that fills up: the log stops whole where its
// write failed and is written no further, the pane says so once while its output goes on, and every
// save of it says that it is incomplete and where it stops (the raw form stays the log's bytes).
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "panes/log_commands.hpp"
#include "panes/log_export/escape_scanner.hpp"
#include "panes/log_export/log_renderer.hpp"
#include "panes/output_stage.hpp"
#include "panes/pane_log.hpp"
#include "support/small_tmpfs.hpp"
#include "support/test_env.hpp"
#include "unit/panes/log_export/render_support.hpp"

namespace bq::panes {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kDiskBytes = 128 * 1024;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Numbered lines, as `seq` writes them, in chunks of about `chunk` bytes until `total`.
std::vector<std::string> numbered_output(std::size_t total, std::size_t chunk) {
  std::vector<std::string> chunks;
  std::string current;
  std::size_t size = 0;
  for (int n = 1; size < total; ++n) {
    current += std::to_string(n) + "\r\n";
    if (current.size() >= chunk) {
      size += current.size();
      chunks.push_back(std::move(current));
      current.clear();
    }
  }
  chunks.push_back("TAILEND\r\n");
  return chunks;
}

struct Recorder : PaneReporter {
  std::string shown;
  std::vector<LogLoss> losses;
  std::size_t shown_before_loss = 0;
  void password_prompt(const PromptChange&) override {}
  void connected() override {}
  void log_incomplete(const LogLoss& loss) override {
    losses.push_back(loss);
    shown_before_loss = shown.size();
  }
  void output(const OutputPiece& batch) override { shown += batch.data; }
};

// A runtime directory on a small tmpfs, private as the program wants it, for the test's life.
class FullRuntimeDir : public ::testing::Test {
protected:
  void SetUp() override {
    if (!disk_.mounted()) GTEST_SKIP() << disk_.why_not();
    fs::permissions(disk_.path(), fs::perms::owner_all, fs::perm_options::replace);
  }
  fs::path runtime() const { return disk_.path(); }
  // Fills what is left of the disk but `keep` bytes with a file of its own.
  void fill_disk_but(std::size_t keep) {
    const auto space = fs::space(runtime());
    std::ofstream(runtime() / "filler", std::ios::binary) << std::string(space.available - std::min(space.available, keep), 'f');
  }

  test::TempDir scratch_;
  test::SmallTmpfs disk_{scratch_.path() / "runtime", kDiskBytes, ::getuid(), ::getgid()};
  test::ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", (scratch_.path() / "runtime").c_str()};
};

TEST_F(FullRuntimeDir, TheLogStopsWholeWhereAWriteFailedAndThePaneSaysSoOnceWhileOutputGoesOn) {
  auto log = PaneLog::open(runtime() / "pane.log", PaneLog::Open::Truncate);
  ASSERT_TRUE(log.has_value()) << log.error();
  Recorder shown;
  OutputStage stage(shown, *log, nullptr, std::make_shared<PaneSizeCell>());
  std::string all;
  for (const auto& chunk : numbered_output(4 * kDiskBytes, 4096)) {
    stage.feed(chunk);
    all += chunk;
  }
  stage.flush();

  // The terminal got every byte, the end included.
  EXPECT_EQ(shown.shown, all);
  // The pane said it once, when the write failed, not at the end.
  ASSERT_EQ(shown.losses.size(), 1u);
  EXPECT_EQ(shown.losses[0].reason, "No space left on device");
  EXPECT_LT(shown.shown_before_loss, all.size() / 2);

  // The file is the output's beginning, whole up to where the loss says it stops.
  (*log)->flush();
  const std::string file = slurp(runtime() / "pane.log");
  const auto loss = (*log)->loss();
  ASSERT_TRUE(loss.has_value());
  EXPECT_EQ(*loss, shown.losses[0]);
  EXPECT_EQ(loss->logged_bytes, file.size());
  EXPECT_GT(file.size(), kDiskBytes / 2);
  EXPECT_LT(file.size(), all.size());
  EXPECT_EQ(file, all.substr(0, file.size()));

  // Room again later: the log stays stopped where it was (no gap in it), and nothing is said again.
  ASSERT_EQ(::truncate((runtime() / "pane.log").c_str(), 0), 0);
  stage.feed("after the room came back\r\n");
  stage.flush();
  (*log)->flush();
  EXPECT_EQ(fs::file_size(runtime() / "pane.log"), 0u);
  EXPECT_EQ(shown.losses.size(), 1u);
  EXPECT_EQ(shown.shown, all + "after the room came back\r\n");
}

TEST_F(FullRuntimeDir, ALogThatNeverGotWrittenIsIncompleteFromItsStart) {
  fill_disk_but(0);
  auto log = PaneLog::open(runtime() / "second.log", PaneLog::Open::Truncate);
  ASSERT_TRUE(log.has_value()) << log.error();
  (*log)->append("hello\r\n");  // buffered: the write, and its failure, come with the flush
  EXPECT_FALSE((*log)->loss().has_value());
  (*log)->flush();
  const auto loss = (*log)->loss();
  ASSERT_TRUE(loss.has_value());
  EXPECT_EQ(loss->logged_bytes, 0u);
  EXPECT_EQ((*log)->take_unreported_loss(), loss);
  EXPECT_FALSE((*log)->take_unreported_loss().has_value());
}

TEST_F(FullRuntimeDir, EverySaveOfAnIncompleteLogSaysWhereItStops) {
  AppState state;
  test::TempDir out;
  const std::uint8_t full = 7, empty = 8, whole = 9;
  auto open_log = [&](std::uint8_t id) {
    auto log = PaneLog::open(*pane_log_path(id), PaneLog::Open::Truncate);
    EXPECT_TRUE(log.has_value());
    state.set_log(id, *log);
    return *log;
  };
  const auto whole_log = open_log(whole);
  whole_log->append("\x1b[32mall\x1b[0m here\r\n");
  whole_log->flush();
  const auto full_log = open_log(full);
  for (const auto& chunk : numbered_output(2 * kDiskBytes, 4096)) full_log->append(chunk);
  const auto empty_log = open_log(empty);
  empty_log->append("never written\r\n");

  const std::vector<BatchLogSaveItem> items = {
      {full, "full.txt", "txt"}, {full, "full.html", "html"}, {full, "full.raw", "raw"},
      {empty, "empty.log", "log"}, {whole, "whole.txt", "txt"},
  };
  ASSERT_TRUE(save_logs_to_directory(state, items, out.path().string()).has_value());

  const auto full_loss = full_log->loss();
  ASSERT_TRUE(full_loss.has_value());
  const std::string log_bytes = slurp(*pane_log_path(full));
  ASSERT_EQ(full_loss->logged_bytes, log_bytes.size());
  const std::string stops = "it stops here, after " + std::to_string(log_bytes.size()) + " bytes";

  // The text is the log's text, then the note on a line of its own.
  const std::string text = slurp(out.path() / "full.txt");
  const std::string rendered = render_support::render<TextRenderer>(log_bytes);
  ASSERT_EQ(text.substr(0, rendered.size()), rendered);
  const std::string tail = text.substr(rendered.size());
  // The note stands on a line of its own, wherever in a line the log stopped.
  const bool inside_a_line = !rendered.empty() && rendered.back() != '\n';
  ASSERT_GT(tail.size(), 2u);
  EXPECT_EQ(tail.substr(0, inside_a_line ? 1 : 0), inside_a_line ? "\n" : "");
  EXPECT_EQ(tail[inside_a_line ? 1 : 0], '[');
  EXPECT_NE(tail.find("This log is incomplete"), std::string::npos) << tail;
  EXPECT_NE(tail.find(stops), std::string::npos) << tail;
  EXPECT_NE(tail.find("No space left on device"), std::string::npos) << tail;
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find("TAILEND"), std::string::npos);

  // The page ends with it too, before the end of its preformatted text.
  const std::string page = slurp(out.path() / "full.html");
  const auto note_at = page.find("This log is incomplete");
  ASSERT_NE(note_at, std::string::npos);
  EXPECT_NE(page.find(stops, note_at), std::string::npos);
  EXPECT_LT(note_at, page.rfind("</pre></body></html>"));
  EXPECT_EQ(page.substr(page.size() - 20), "</pre></body></html>");

  // The raw form is the log, byte for byte, and nothing else.
  EXPECT_EQ(slurp(out.path() / "full.raw"), log_bytes);

  // A log none of whose output could be written says it stops at its start.
  const std::string nothing = slurp(out.path() / "empty.log");
  EXPECT_EQ(nothing.find("[This log is incomplete: it stops here, after 0 bytes"), 0u) << nothing;
  // A whole log says nothing of the kind.
  EXPECT_EQ(slurp(out.path() / "whole.txt"), "all here\n");
}

}  // namespace
}  // namespace bq::panes
