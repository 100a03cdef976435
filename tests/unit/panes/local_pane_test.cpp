#include "panes/local_pane.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/eventually.hpp"
#include "support/returns_within.hpp"
#include "support/test_env.hpp"
#include "unit/panes/recording_sink.hpp"

namespace bq::panes {
namespace {

using namespace std::chrono_literals;

class LocalPaneTest : public ::testing::Test {
protected:
  void TearDown() override {
    panes_.clear();
    EXPECT_TRUE(threads_.wait_idle(10s)) << "a pane thread outlived its hang-up";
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
    auto pane = LocalPane::start(std::move(s), statuses_, sink_, threads_);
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
  lib::OwnedThreads threads_;
  std::vector<std::unique_ptr<LocalPane>> panes_;
};

TEST_F(LocalPaneTest, RunsTypedCommandsAndReportsConnectedThenDisconnected) {
  auto& pane = start({"bash", "--norc", "--noprofile"});
  ASSERT_EQ(pane.write("echo hel''lo\r"), WriteResult::Queued);
  ASSERT_TRUE(sink_.wait_output(1, "hello"));
  EXPECT_EQ(statuses_->get(1), PaneStatus::Connected);
  ASSERT_EQ(pane.write("exit\r"), WriteResult::Queued);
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
      ASSERT_EQ(pane.write(fmt::format("head -c {} /dev/zero | tr '\\0' x; echo; echo END-''{}\r", length, command)), WriteResult::Queued);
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
  ASSERT_EQ(pane.write("stty size\r"), WriteResult::Queued);
  EXPECT_TRUE(sink_.wait_output(1, "30 100")) << sink_.output(1);
}

// Keys typed right after a resize reach the program only once it has the new size, even while the
// pane's thread is busy elsewhere and has not applied the resize yet.
TEST_F(LocalPaneTest, KeysAfterAResizeFindTheNewSizeWhileThePaneIsBusy) {
  test::TempDir dir;
  const auto fifo = dir.path() / "go";
  const auto early = dir.path() / "early";  // the size, if the key could be read before the thread moved on
  const auto late = dir.path() / "late";    // the size when the key was read
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto file_says = [](const std::filesystem::path& f) {
    for (int i = 0; i < 500; ++i) {
      std::ifstream in(f);
      std::string line;
      if (std::getline(in, line)) return line;
      std::this_thread::sleep_for(20ms);
    }
    return std::string("(nothing)");
  };
  sink_.hold_output(true);
  struct Release {  // a failed check must not leave the thread held
    test::RecordingSink& sink;
    ~Release() { sink.hold_output(false); }
  } release{sink_};
  auto& pane = start({"bash", "--norc", "--noprofile", "-c",
                      fmt::format("echo ready; read -r token < '{}'; if read -t 0; then stty size; else echo not-yet; fi > '{}'; "
                                  "read -r key; stty size > '{}'",
                                  fifo.string(), early.string(), late.string())});
  ASSERT_TRUE(sink_.wait_held());  // the thread is inside the output of "ready"
  ASSERT_TRUE(pane.resize({30, 100}));
  ASSERT_EQ(pane.write("x\r"), WriteResult::Queued);
  std::ofstream(fifo) << "go\n";
  EXPECT_EQ(file_says(early), "not-yet");
  sink_.hold_output(false);
  EXPECT_EQ(file_says(late), "30 100");
}

TEST_F(LocalPaneTest, AnEndedPaneNeverReportsAgain) {
  auto& pane = start({"sh", "-c", "while :; do echo tick; sleep 0.01; done"});
  ASSERT_TRUE(sink_.wait_output(1, "tick"));
  pane.end();
  const auto events = sink_.events().size();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(sink_.events().size(), events);
  EXPECT_EQ(pane.write("x"), WriteResult::Ended);
}

TEST_F(LocalPaneTest, LargePasteArrivesWhole) {
  test::TempDir dir;
  const auto file = dir.path() / "paste";
  auto& pane = start({"sh", "-c", "stty raw -echo; head -c 1048576 > '" + file.string() + "'; echo sa''ved"});
  std::string paste(1 << 20, ' ');
  std::mt19937 rng(7);
  for (auto& c : paste) c = static_cast<char>('!' + rng() % 90);
  std::this_thread::sleep_for(200ms);  // let stty run before the bytes arrive
  ASSERT_EQ(pane.write(paste), WriteResult::Queued);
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
  ASSERT_EQ(panes_.back()->write("typed\r"), WriteResult::Queued);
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

// Input goes straight into the terminal when nothing waits before it, and into the queue behind
// what waits otherwise: however the two mix, the program reads every byte in the order it was written.
TEST_F(LocalPaneTest, InputKeepsItsOrderWhetherItGoesStraightInOrWaits) {
  test::TempDir dir;
  const auto file = dir.path() / "typed";
  constexpr std::size_t kTotal = 3u << 20;
  auto& pane = start({"sh", "-c", fmt::format("stty raw -echo; echo rea''dy; head -c {} > '{}'; echo sa''ved", kTotal, file.string())});
  ASSERT_TRUE(sink_.wait_output(1, "ready"));
  std::mt19937 rng(11);
  std::string all;
  while (all.size() < kTotal) {
    // Mostly keystrokes, now and then a paste larger than the terminal holds.
    const std::size_t want = rng() % 16 == 0 ? 20000 + rng() % 300000 : 1 + rng() % 8;
    std::string chunk(std::min(want, kTotal - all.size()), ' ');
    for (auto& c : chunk) c = static_cast<char>('!' + rng() % 90);
    ASSERT_EQ(pane.write(chunk), WriteResult::Queued);
    all += chunk;
  }
  ASSERT_TRUE(sink_.wait_output(1, "saved", 30s));
  std::ifstream in(file, std::ios::binary);
  const std::string got((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(got.size(), all.size());
  std::size_t first_difference = 0;
  while (first_difference < got.size() && got[first_difference] == all[first_difference]) ++first_difference;
  EXPECT_EQ(first_difference, all.size()) << "the program read other input from this byte on";
}

// Keys typed while the program ends on its own and then while the pane is ended: none is taken once
// the pane refuses them, and none lands in a descriptor opened after the terminal was closed.
TEST_F(LocalPaneTest, KeysTypedWhileThePaneEndsGoNowhereElse) {
  test::TempDir dir;
  auto& pane = start({"sh", "-c", "stty raw -echo; echo rea''dy; head -c 3000 > /dev/null"});
  ASSERT_TRUE(sink_.wait_output(1, "ready"));
  std::atomic<bool> typing{true};
  std::atomic<std::size_t> typed{0};
  std::atomic<std::size_t> taken_after_end{0};
  std::atomic<bool> ended{false};
  std::thread typist([&] {
    while (typing) {
      const bool after_end = ended;  // set only once end() has returned
      const bool taken = pane.write("k") == WriteResult::Queued;
      if (taken && after_end) ++taken_after_end;
      ++typed;
    }
  });
  const auto wait_typed = [&](std::size_t more) {
    const std::size_t until = typed + more;
    for (int i = 0; i < 1000 && typed < until; ++i) std::this_thread::sleep_for(10ms);
    return typed >= until;
  };
  // The program read its 3000 bytes and left: the output ends, keys still come.
  for (int i = 0; i < 500 && statuses_->get(1) != PaneStatus::Disconnected; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(statuses_->get(1), PaneStatus::Disconnected);
  EXPECT_TRUE(wait_typed(1000));
  pane.end();
  ended = true;
  ASSERT_TRUE(threads_.wait_idle(10s));
  // The terminal's descriptor number is free again; these files may well get it.
  std::vector<std::filesystem::path> files;
  std::vector<platform::UniqueFd> fds;
  for (int i = 0; i < 8; ++i) {
    files.push_back(dir.path() / fmt::format("file{}", i));
    fds.emplace_back(::open(files.back().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fds.back());
  }
  EXPECT_TRUE(wait_typed(2000));
  typing = false;
  typist.join();
  EXPECT_EQ(taken_after_end.load(), 0u);
  for (const auto& f : files) EXPECT_EQ(std::filesystem::file_size(f), 0u) << f;
}

TEST_F(LocalPaneTest, InputPastTheCapIsRefused) {
  auto& pane = start({"sh", "-c", "stty raw -echo; echo rea''dy; exec sleep 1000"});
  ASSERT_TRUE(sink_.wait_output(1, "ready"));
  // The program reads nothing: the terminal takes what it holds, the queue the rest.
  ASSERT_EQ(pane.write(std::string(LocalPane::kMaxQueuedInput, 'x')), WriteResult::Queued);
  EXPECT_EQ(pane.write(std::string(std::size_t{1} << 20, 'y')), WriteResult::Full);
}

// Input refused once is refused until everything queued before it has gone in: a key typed after a
// lost paste never reaches the program as if the paste had arrived whole.
TEST_F(LocalPaneTest, AfterARefusalNothingIsTakenUntilTheQueueDrains) {
  test::TempDir dir;
  const auto go = dir.path() / "go";
  const auto got = dir.path() / "got";
  auto& pane = start({"sh", "-c", fmt::format("stty raw -echo; echo rea''dy; while [ ! -e '{}' ]; do sleep 0.02; done; "
                                              "exec cat > '{}'", go.string(), got.string())});
  ASSERT_TRUE(sink_.wait_output(1, "ready"));
  ASSERT_EQ(pane.write(std::string(LocalPane::kMaxQueuedInput, 'x')), WriteResult::Queued);
  EXPECT_EQ(pane.write(std::string(std::size_t{1} << 20, 'y')), WriteResult::Full);
  EXPECT_EQ(pane.write("z"), WriteResult::Full) << "it fits, but it would follow the refused input";

  std::ofstream(go).put('\n');  // the program starts reading
  EXPECT_TRUE(test::eventually([&] { return pane.write("!") == WriteResult::Queued; }, 60s)) << "never taken again";
  const auto want = LocalPane::kMaxQueuedInput + 1;
  ASSERT_TRUE(test::eventually([&] {
    std::error_code ec;
    const auto size = std::filesystem::file_size(got, ec);
    return !ec && size >= want;
  }, 60s));
  std::ifstream in(got, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(text.size(), want);
  EXPECT_EQ(text.find_first_not_of('x'), text.size() - 1);
  EXPECT_EQ(text.back(), '!');
}

// The pane's thread belongs to its owner: stopping the owner's threads hangs up a program that was
// never ended and joins its thread, instead of waiting for an end() that never comes.
TEST_F(LocalPaneTest, StoppingTheOwnersThreadsHangsUpARunningPane) {
  auto& pane = start({"sh", "-c", "echo rea''dy; exec sleep 1000"});
  ASSERT_TRUE(sink_.wait_output(1, "ready"));
  EXPECT_TRUE(test::returns_within(20s, [&] { threads_.stop_and_join(); }, [&] { pane.end(); }))
      << "the pane thread did not stop with its owner";
  EXPECT_FALSE(pane.running());
}

TEST_F(LocalPaneTest, ProgramThatCannotStartIsAnError) {
  LocalPaneStart s;
  s.program.argv = {"brisquel-no-such-shell"};
  auto pane = LocalPane::start(std::move(s), statuses_, sink_, threads_);
  ASSERT_FALSE(pane.has_value());
  EXPECT_NE(pane.error().find("brisquel-no-such-shell"), std::string::npos);
}

}  // namespace
}  // namespace bq::panes
