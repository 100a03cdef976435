#include "panes/local_pane.hpp"

#include <fstream>
#include <random>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/test_env.hpp"
#include "unit/panes/recording_sink.hpp"

namespace bq::panes {
namespace {

using namespace std::chrono_literals;

class LocalPaneTest : public ::testing::Test {
protected:
  void TearDown() override {
    panes_.clear();
    EXPECT_TRUE(wait_for_pane_threads(10s)) << "a pane thread outlived its hang-up";
  }

  LocalPane& start(std::vector<std::string> argv, std::uint8_t pane_id = 1, std::shared_ptr<PaneLog> log = nullptr,
                   std::size_t read_size = 128) {
    statuses_->set(pane_id, PaneStatus::Connecting, &sink_);
    LocalPaneStart s;
    s.pane_id = pane_id;
    s.program.argv = std::move(argv);
    s.program.env = {{"PS1", "$ "}, {"TERM", "xterm-256color"}};
    s.size = {24, 80};
    s.log = std::move(log);
    s.read_size = read_size;
    auto pane = LocalPane::start(std::move(s), statuses_, sink_);
    if (!pane) throw std::runtime_error(pane.error());
    panes_.push_back(std::move(*pane));
    return *panes_.back();
  }

  std::size_t count(const std::string& name) const {
    std::size_t n = 0;
    for (const auto& e : sink_.events()) n += e.name == name;
    return n;
  }

  test::RecordingSink sink_;
  std::shared_ptr<StatusBoard> statuses_ = std::make_shared<StatusBoard>();
  std::vector<std::unique_ptr<LocalPane>> panes_;
};

TEST_F(LocalPaneTest, RunsTypedCommandsAndReportsConnectedThenDisconnected) {
  auto& pane = start({"bash", "--norc", "--noprofile"});
  ASSERT_TRUE(pane.write("echo hel''lo\r"));
  ASSERT_TRUE(sink_.wait_output(1, "hello"));
  EXPECT_EQ(statuses_->get(1), PaneStatus::Connected);
  ASSERT_TRUE(pane.write("exit\r"));
  for (int i = 0; i < 200 && statuses_->get(1) != PaneStatus::Disconnected; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(statuses_->get(1), PaneStatus::Disconnected);
  EXPECT_GE(count("pane-status"), 3u);  // Connecting, Connected, Disconnected (the end of output may add one)
}

// A burst of reads can end on its count before the terminal runs dry or the batch fills; what was
// gathered must still go out then, or the prompt waits for the user's next keystroke.
TEST_F(LocalPaneTest, EveryReadSizeDeliversTheOutputAndThePromptWithoutAnotherKeystroke) {
  const std::size_t read_sizes[] = {1, 128, 4096, 65536};
  // Around the read sizes and the batch size, where a burst or a batch ends exactly.
  const std::size_t lengths[] = {1, 127, 128, 129, 4095, 4096, 4097, 8192, 65535, 65536, 65537, 70000, 131072, 200000};
  std::uint8_t pane_id = 1;
  for (const std::size_t read_size : read_sizes) {
    auto& pane = start({"bash", "--norc", "--noprofile"}, pane_id, nullptr, read_size);
    int command = 0;
    for (const std::size_t length : lengths) {
      SCOPED_TRACE(testing::Message() << "read size " << read_size << ", " << length << " bytes of output");
      ++command;
      ASSERT_TRUE(pane.write(fmt::format("head -c {} /dev/zero | tr '\\0' x; echo; echo END-''{}\r", length, command)));
      // The marker, its line end and the next prompt (after bash's bracketed-paste switch), all without
      // another byte typed.
      const std::string marker = fmt::format("END-{}\r\n", command);
      const bool arrived = sink_.wait([&](const auto&, const auto& out) {
        const auto it = out.find(pane_id);
        if (it == out.end()) return false;
        const std::string_view all = it->second;
        const auto tail = all.substr(all.size() - std::min<std::size_t>(all.size(), marker.size() + 32));
        const auto at = tail.find(marker);
        return at != std::string_view::npos && tail.ends_with("$ ");
      });
      ASSERT_TRUE(arrived) << "the tail that arrived: " << testing::PrintToString(sink_.output(pane_id).substr(
                                                                 std::max<std::size_t>(sink_.output(pane_id).size(), 80) - 80));
    }
    ++pane_id;
  }
}

TEST_F(LocalPaneTest, ResizeReachesTheTerminal) {
  auto& pane = start({"bash", "--norc", "--noprofile"});
  ASSERT_TRUE(pane.resize({30, 100}));
  ASSERT_TRUE(pane.write("stty size\r"));
  EXPECT_TRUE(sink_.wait_output(1, "30 100")) << sink_.output(1);
}

TEST_F(LocalPaneTest, AnEndedPaneNeverReportsAgain) {
  auto& pane = start({"sh", "-c", "while :; do echo tick; sleep 0.01; done"});
  ASSERT_TRUE(sink_.wait_output(1, "tick"));
  pane.end();
  const auto events = sink_.events().size();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(sink_.events().size(), events);
  EXPECT_FALSE(pane.write("x"));
}

TEST_F(LocalPaneTest, LargePasteArrivesWhole) {
  test::TempDir dir;
  const auto file = dir.path() / "paste";
  auto& pane = start({"sh", "-c", "stty raw -echo; head -c 1048576 > '" + file.string() + "'; echo sa''ved"});
  std::string paste(1 << 20, ' ');
  std::mt19937 rng(7);
  for (auto& c : paste) c = static_cast<char>('!' + rng() % 90);
  std::this_thread::sleep_for(200ms);  // let stty run before the bytes arrive
  ASSERT_TRUE(pane.write(paste));
  ASSERT_TRUE(sink_.wait_output(1, "saved", 20s));
  std::ifstream in(file, std::ios::binary);
  const std::string got((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(got.size(), paste.size());
  EXPECT_TRUE(got == paste);
}

TEST_F(LocalPaneTest, WithoutRoomTheReaderHoldsBackButInputStillFlows) {
  test::TempDir dir;
  const auto marker = dir.path() / "marker";
  sink_.set_room(false);
  start({"sh", "-c", "stty -echo; yes & read line; echo \"$line\" > '" + marker.string() + "'; kill $!; echo fin''ished"});
  std::this_thread::sleep_for(500ms);
  // At most one batch went out before the page ran out of room; the flood is held in the kernel.
  EXPECT_LE(sink_.output(1).size(), 2 * 65536u);
  ASSERT_TRUE(panes_.back()->write("typed\r"));
  for (int i = 0; i < 250 && !std::filesystem::exists(marker); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(std::filesystem::exists(marker)) << "input did not reach the program while output was held; "
                                                << sink_.output(1).size() << " bytes out";
  std::ifstream in(marker);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "typed");
  sink_.set_room(true);
  EXPECT_TRUE(sink_.wait_output(1, "finished", 20s));
}

TEST_F(LocalPaneTest, LogHoldsExactlyTheProgramsBytes) {
  test::TempDir dir;
  auto log = *PaneLog::open(dir.path() / "pane.log", PaneLog::Open::Truncate);
  start({"sh", "-c", "printf 'one\\033[31mtwo\\033[0m\\r'; head -c 300000 /dev/zero | tr '\\0' 'z'; printf end"}, 1, log);
  ASSERT_TRUE(sink_.wait_output(1, "end")) << sink_.output(1).size() << " bytes out";
  for (int i = 0; i < 100 && statuses_->get(1) != PaneStatus::Disconnected; ++i) std::this_thread::sleep_for(20ms);
  log->flush();
  std::ifstream in(dir.path() / "pane.log", std::ios::binary);
  const std::string logged((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(logged, "one\x1b[31mtwo\x1b[0m\r" + std::string(300000, 'z') + "end");
  EXPECT_EQ(sink_.output(1), logged);
}

TEST_F(LocalPaneTest, ProgramThatCannotStartIsAnError) {
  LocalPaneStart s;
  s.program.argv = {"brisquel-no-such-shell"};
  auto pane = LocalPane::start(std::move(s), statuses_, sink_);
  ASSERT_FALSE(pane.has_value());
  EXPECT_NE(pane.error().find("brisquel-no-such-shell"), std::string::npos);
}

}  // namespace
}  // namespace bq::panes
