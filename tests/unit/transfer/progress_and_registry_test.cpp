// The progress throttle on a clock the test moves, the transfer process registry with real children,
// and the pane's cancel flags.
#include <gtest/gtest.h>

#include <signal.h>

#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "connection_backend/sftp/cancel_flags.hpp"
#include "transfer/progress.hpp"
#include "transfer/transfer_registry.hpp"
#include "unit/panes/recording_sink.hpp"

namespace bq::transfer {
namespace {

using namespace std::chrono_literals;

struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  ProgressThrottle::Clock fn() {
    return [this] { return now; };
  }
};

TransferProgress at(std::uint32_t pane, std::uint64_t bytes) { return {pane, 0, 1, bytes, 100, "f", ""}; }

TEST(ProgressThrottle, OneEventPerHundredMillisecondsPerPane) {
  FakeClock clock;
  ProgressThrottle throttle(clock.fn());
  test::RecordingSink sink;
  ProgressReporter reporter(&sink, throttle);
  struct Step {
    std::chrono::milliseconds advance;
    std::uint32_t pane;
    bool sent;
  };
  const Step steps[] = {
      {0ms, 1, true},     // the first of a pane goes out
      {0ms, 1, false},    // at once again: dropped
      {99ms, 1, false},   // one short of the interval
      {0ms, 2, true},     // another pane has its own interval
      {1ms, 1, true},     // 100 ms after the last one sent
      {50ms, 1, false},
      {100ms, 1, true},   // measured from the last one sent, not from the dropped one
  };
  std::size_t expected = 0;
  for (const auto& s : steps) {
    clock.now += s.advance;
    reporter.emit(at(s.pane, 1));
    expected += s.sent;
    ASSERT_EQ(sink.events().size(), expected);
  }
  EXPECT_EQ(sink.events().back().name, "transfer-progress");
  EXPECT_EQ(sink.events().back().payload.dump(),
            R"({"pane_id":1,"file_index":0,"total_files":1,"current_bytes":1,"total_bytes":100,"filename":"f","progress_text":""})");
}

TEST(ProgressThrottle, NothingAfterTheCommandEnds) {
  FakeClock clock;
  ProgressThrottle throttle(clock.fn());
  test::RecordingSink sink;
  ProgressReporter reporter(&sink, throttle);
  reporter.emit(at(4, 1));
  reporter.close();
  clock.now += 1s;
  reporter.emit(at(4, 2));
  EXPECT_EQ(sink.events().size(), 1u);
}

TEST(ProgressRecord, FilenameIsTheLastComponentAndInvalidBytesAreReplaced) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {{"/data/report.pdf", "report.pdf"}, {"report.pdf", "report.pdf"}, {"/data/dir/", "dir"},
                        {"/data/..", ""}, {"/", ""}, {"a/b/.", "b"}, {"/x/bad\xff" "name", "bad\xEF\xBF\xBD" "name"}};
  for (const auto& c : cases) EXPECT_EQ(filename_of(c.path), c.name) << c.path;
  FakeClock clock;
  ProgressThrottle throttle(clock.fn());
  test::RecordingSink sink;
  ProgressReporter reporter(&sink, throttle);
  emit_transfer_progress(reporter, 2, 1, 3, 10, 20, "/data/report.pdf");
  EXPECT_EQ(sink.events().at(0).payload.at("filename"), "report.pdf");
  EXPECT_EQ(sink.events().at(0).payload.at("progress_text"), "");
}

std::shared_ptr<TransferProcess> sleeper() {
  auto child = platform::spawn({.argv = {"/bin/sleep", "30"}, .stdout_mode = platform::Stdio::Null,
                                .stderr_mode = platform::Stdio::Null});
  EXPECT_TRUE(child) << child.error();
  return std::make_shared<TransferProcess>(std::move(child->process));
}

TEST(TransferRegistry, KeepsOrderRemovesEveryCopyAndCancelEndsTheChildren) {
  TransferRegistry registry;
  auto a = sleeper(), b = sleeper(), other = sleeper();
  registry.add(3, a);
  registry.add(3, b);
  registry.add(3, a);
  registry.add(4, other);
  EXPECT_EQ(registry.pids(3), (std::vector{a->pid(), b->pid(), a->pid()}));
  registry.remove(3, a->pid());
  EXPECT_EQ(registry.pids(3), std::vector{b->pid()});
  registry.remove(9, b->pid());  // a pane without an entry: nothing happens
  registry.remove(3, 1);         // an id not in the list: nothing happens
  EXPECT_EQ(registry.pids(3), std::vector{b->pid()});

  auto taken = registry.take(3);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_TRUE(registry.pids(3).empty());
  taken[0]->end(1s);
  EXPECT_TRUE(taken[0]->has_exited());
  EXPECT_EQ(taken[0]->wait_for(0ms)->signal, SIGTERM);
  registry.remove(3, b->pid());  // the runner's own removal after a cancel took it
  EXPECT_EQ(registry.pids(4), std::vector{other->pid()});  // the other pane is untouched
  EXPECT_FALSE(other->has_exited());
  for (auto& p : {a, other}) p->end(1s);
}

TEST(TransferCancelFlags, ACancelSetsEveryFlagOfThePaneAndEachOwnerRemovesOnlyItsOwn) {
  sftp::TransferCancelFlags flags;
  {
    sftp::CancelFlagScope one(flags, 5), two(flags, 5);
    EXPECT_TRUE(flags.cancel(5));
    EXPECT_TRUE(one.flag().load() && two.flag().load());
  }
  auto first = std::make_unique<sftp::CancelFlagScope>(flags, 5);
  sftp::CancelFlagScope second(flags, 5);
  sftp::CancelFlagScope elsewhere(flags, 6);
  EXPECT_EQ(flags.count(5), 2u);
  first.reset();  // the first transfer ends: the second stays reachable
  EXPECT_EQ(flags.count(5), 1u);
  EXPECT_TRUE(flags.cancel(5));
  EXPECT_TRUE(second.flag().load());
  EXPECT_FALSE(elsewhere.flag().load());
  EXPECT_FALSE(flags.cancel(5));  // nothing left to cancel
  EXPECT_EQ(flags.count(6), 1u);
}

// The end of the program: every pane's processes are ended as a cancel ends them, and a process
// registered afterwards is ended as it arrives.
TEST(TransferRegistry, TheEndOfTheProgramEndsEveryPanesProcessesAndEachLaterOne) {
  TransferRegistry registry;
  const std::vector<std::pair<std::uint32_t, std::shared_ptr<TransferProcess>>> running = {
      {3, sleeper()}, {3, sleeper()}, {4, sleeper()}};
  for (const auto& [pane, process] : running) registry.add(pane, process);
  registry.end_all();
  const auto late = sleeper();
  registry.add(5, late);
  auto all = running;
  all.emplace_back(5, late);
  for (const auto& [pane, process] : all) {
    SCOPED_TRACE(testing::Message() << "pane " << pane << ", pid " << process->pid());
    EXPECT_TRUE(registry.pids(pane).empty());
    EXPECT_TRUE(process->cancelled());
    const auto status = process->wait_for(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGTERM);
  }
}

TEST(TransferCancelFlags, TheEndOfTheProgramSetsEveryFlagAndWaitsForEveryOwner) {
  sftp::TransferCancelFlags flags;
  std::vector<std::unique_ptr<sftp::CancelFlagScope>> scopes;
  for (const std::uint32_t pane : {5u, 5u, 6u}) scopes.push_back(std::make_unique<sftp::CancelFlagScope>(flags, pane));
  EXPECT_TRUE(flags.cancel(6));  // a pane cancelled before the end: its transfer still runs until it ends
  flags.cancel_all();
  scopes.push_back(std::make_unique<sftp::CancelFlagScope>(flags, 7));  // started after the end began
  for (const auto& s : scopes) EXPECT_TRUE(s->flag().load());
  EXPECT_FALSE(flags.cancel(5));  // nothing is left to cancel
  EXPECT_FALSE(flags.wait_all_ended(0ms));
  // Each owner ends when it sees its flag, on its own thread; the wait returns once the last has.
  std::vector<std::jthread> owners;
  for (auto& s : scopes) owners.emplace_back([scope = std::move(s)]() mutable { scope.reset(); });
  EXPECT_TRUE(flags.wait_all_ended(10s));
}

}  // namespace
}  // namespace bq::transfer
