/*
 * Feeds terminal bytes to an OutputStage and compares the calls it makes on its reporter, written
 * down as strings in the order they came. Events are reported during feed, while output waits for
 * a flush or for an event that must come after it. The raw bytes also go to the pane's log.
 */
#include "panes/output_stage.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "support/test_env.hpp"

namespace bq::panes {
namespace {

struct Recorder : PaneReporter {
  std::vector<std::string> log;
  void password_prompt(const PromptChange& c) override { log.push_back(c.matched ? "prompt:" + c.matched_text : "prompt-gone"); }
  void connected() override { log.push_back("connected"); }
  void log_incomplete(const LogLoss& l) override { log.push_back("log-incomplete:" + std::to_string(l.logged_bytes) + ":" + l.reason); }
  void output(const OutputPiece& b) override {
    log.push_back(std::string("output:") + (b.clear_screen ? "clear:" : "") + (b.has_visible_content ? "visible:" : "") + b.data);
  }
};

OutputStage make_stage(Recorder& r, std::shared_ptr<PaneLog> log = nullptr) {
  return OutputStage(r, std::move(log), nullptr, std::make_shared<PaneSizeCell>());
}

// Output gathered before an event goes out ahead of it, and the chunk that caused the event comes
// after: the title precedes "connected", and "Last login" precedes the prompt.
TEST(OutputStage, ReportsInTheOrderTheOutputCausedThem) {
  Recorder r;
  auto stage = make_stage(r);
  stage.feed("\x1b]0;title\x07");  // nothing visible yet
  stage.feed("Last login\r\n");
  stage.feed("Password: ");
  stage.flush();
  EXPECT_EQ(r.log, (std::vector<std::string>{"output:\x1b]0;title\x07", "connected", "output:visible:Last login\r\n",
                                             "prompt:Password: ", "output:visible:Password: "}));
}

TEST(OutputStage, GathersChunksUntilFlushed) {
  Recorder r;
  auto stage = make_stage(r);
  stage.feed("a");
  EXPECT_EQ(r.log.size(), 1u);  // connected
  stage.feed("b");
  stage.feed("c");
  EXPECT_TRUE(stage.pending());
  EXPECT_FALSE(stage.full());
  stage.flush();
  // Nothing is pending now, so this second flush must add no report; the size check below would
  // see one.
  stage.flush();
  EXPECT_EQ(r.log.back(), "output:visible:abc");
  EXPECT_EQ(r.log.size(), 2u);
  stage.feed(std::string(OutputStage::kMaxBatch, 'x'));
  EXPECT_TRUE(stage.full());
}

TEST(OutputStage, LogsTheRawBytes) {
  test::TempDir dir;
  auto log = PaneLog::open(dir.path() / "pane.log", PaneLog::Open::Truncate);
  ASSERT_TRUE(log.has_value());
  Recorder r;
  auto stage = make_stage(r, *log);
  // The length is given because the zero byte would otherwise end the string after five bytes.
  const std::string raw("\x1b[2J\xff\x00 raw bytes\r\n", 18);
  // The log gets the bytes during feed, so the stage itself needs no flush here.
  stage.feed(raw);
  (*log)->flush();
  std::ifstream in(dir.path() / "pane.log", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), raw);
}

}  // namespace
}  // namespace bq::panes
