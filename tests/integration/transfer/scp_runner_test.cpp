// scp on its own terminal against a real sshd on loopback: scp's own progress line reaches the page
// while it copies and nothing after it ends, a failing scp is a failure with scp's words, and one
// cancel ends every transfer of a pane (parallel scp runs, cancel flags, or else the pane's external
// SFTP connection), leaving no process behind.
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <random>
#include <thread>

#include "connection_backend/sftp/cancel_flags.hpp"
#include "support/sshd_fixture.hpp"
#include "support/test_env.hpp"
#include "support/test_files.hpp"
#include "transfer/cancel_transfer.hpp"
#include "transfer/scp_runner.hpp"
#include "unit/panes/recording_sink.hpp"

namespace bq::transfer {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::random_bytes;
using namespace std::chrono_literals;

// The live children of `pid`, found by their parent id.
std::vector<pid_t> children_of(pid_t pid) {
  // Walks /proc once, so the result is a snapshot: a child started after its entry was passed over
  // is missed. Only all-digit names are processes.
  std::vector<pid_t> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const auto name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto text = read_file(e.path() / "stat");
    // The program name stands in parentheses and may itself hold spaces or ')', so parsing starts
    // after the last ')'. In "42 (ssh) S 17 ..." close + 2 lands on the S, and the second value
    // read, 17, is the parent id.
    const auto close = text.rfind(')');
    // A process can end between the listing and the read; text without a ')' is skipped and not
    // parsed.
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(text.c_str() + close + 2, "%c %d", &state, &ppid) == 2 && ppid == pid) out.push_back(std::stoi(name));
  }
  return out;
}

// A process that has exited but has not been reaped still has its /proc entry, so false means it
// is gone altogether.
bool in_proc(pid_t pid) { return fs::exists(fs::path("/proc") / std::to_string(pid)); }

// Gives each test its own server, homes, event sink and cancel state. Runs register in registry_
// and report through reporter_ into sink_, while cancel() hands cancel_transfer the same registry
// together with the flags and connections, so a test can see what one cancel did to each of them.
class ScpRunner : public ::testing::Test {
protected:
  void SetUp() override {
    sshd_.emplace();
    sshd_->write_client_home(home_.path(), "web");
    // The variables are kept in env_ because a local ScopedEnv would end with its loop pass,
    // before the test body runs.
    for (auto& [k, v] : test::nss_wrapper_env(home_.path())) env_.push_back(std::make_unique<test::ScopedEnv>(k.c_str(), v.c_str()));
  }
  fs::path remote(std::string_view name) const { return sshd_->work_dir() / name; }
  fs::path local_file(std::string_view name, std::size_t size) {
    const auto path = local_.path() / name;
    std::ofstream(path, std::ios::binary) << random_bytes(size);
    return path;
  }
  // scp of `local` to the server, at most `kbit` Kbit/s.
  Argv upload(const fs::path& local, std::string_view remote_name, int kbit) const {
    auto argv = scp_upload_command("web", local.string(), remote(remote_name).string(), false);
    EXPECT_TRUE(argv) << argv.error();
    // Goes in right behind the program name, so the option precedes the operands. At 8000 a 3 MiB
    // file takes about three seconds; at 800 about half a minute, long enough to be cancelled in
    // mid-copy.
    argv->insert(argv->begin() + 1, {"-l", std::to_string(kbit)});
    return *argv;
  }
  // Events whose filename is `name`.
  std::vector<Json> events_of(const std::string& name) const {
    std::vector<Json> out;
    for (const auto& e : sink_.events())
      if (e.name == "transfer-progress" && e.payload.at("filename") == name) out.push_back(e.payload);
    return out;
  }
  bool wait_for_events_of(const std::string& name) {
    return sink_.wait([&](const auto& events, const auto&) {
      return std::ranges::any_of(events, [&](const auto& e) { return e.payload.at("filename") == name; });
    }, 20s);
  }
  std::expected<void, std::string> cancel(std::uint32_t pane) { return cancel_transfer(pane, flags_, registry_, connections_); }

  test::TempDir home_, local_;
  // Optional so that the server is built in SetUp and not along with the fixture.
  std::optional<test::Sshd> sshd_;
  std::vector<std::unique_ptr<test::ScopedEnv>> env_;
  test::RecordingSink sink_;
  // Every event is let through, so each run's events can be seen.
  ProgressThrottle every_time_{[] { static std::atomic<long> t = 0; return std::chrono::steady_clock::time_point(std::chrono::seconds(++t)); }};
  // Must stay declared below sink_ and every_time_: members are initialised in declaration order,
  // and this one is built from both.
  ProgressReporter reporter_{&sink_, every_time_};
  TransferRegistry registry_;
  sftp::TransferCancelFlags flags_;
  ExternalSftpConnections connections_;
};

TEST_F(ScpRunner, ProgressIsScpsOwnCleanedLineWhileItRunsAndNothingAfter) {
  const auto local = local_file("payload.bin", 3 << 20);
  // The total of 77 is deliberately not the file's size (3145728 bytes): finding it in the events
  // below shows that the caller's number is passed through, not measured.
  auto r = run_scp_with_progress(reporter_, upload(local, "up.bin", 8000), {5, 2, 4, local.string(), 77}, registry_);
  ASSERT_TRUE(r) << r.error();
  // Counted as soon as the run returns; the last check compares against it to catch an event sent
  // afterwards.
  const std::size_t at_end = sink_.events().size();
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of random bytes.
  EXPECT_TRUE(read_file(remote("up.bin")) == read_file(local));
  EXPECT_TRUE(registry_.pids(5).empty());

  const auto events = events_of(local.string());
  ASSERT_GE(events.size(), 2u);  // about three seconds at 1 MB/s, an event every 250 ms
  bool saw_meter = false;
  for (const auto& e : events) {
    EXPECT_EQ(e.at("pane_id"), 5);
    EXPECT_EQ(e.at("file_index"), 2);
    EXPECT_EQ(e.at("total_files"), 4);
    EXPECT_EQ(e.at("current_bytes"), 0);
    EXPECT_EQ(e.at("total_bytes"), 77);
    const std::string text = e.at("progress_text");
    EXPECT_EQ(text.find_first_of("\r\x1b"), std::string::npos) << text;
    // One event with both the file name and a percentage is enough; other lines of scp's output
    // may be reported too.
    saw_meter = saw_meter || (text.find("payload.bin") != std::string::npos && text.find('%') != std::string::npos);
  }
  EXPECT_TRUE(saw_meter);
  std::this_thread::sleep_for(2 * kScpProgressInterval);  // nothing may come late
  EXPECT_EQ(sink_.events().size(), at_end);
}

TEST_F(ScpRunner, AFailingScpIsAFailureWithItsLastWords) {
  const auto local = local_file("a.bin", 1000);
  auto r = run_scp_with_progress(reporter_, upload(local, "missing/dir/a.bin", 8000), {5, 0, 1, "a", 0}, registry_);
  ASSERT_FALSE(r);
  // rfind with position 0 matches only at the start, so this is a prefix test.
  EXPECT_EQ(r.error().rfind("scp failed (exit code 1): ", 0), 0u) << r.error();
  EXPECT_NE(r.error().find("No such file or directory"), std::string::npos) << r.error();
  EXPECT_TRUE(registry_.pids(5).empty());

  // Stays in force to the end of the test, so it has to come after the run that needs a real scp.
  test::ScopedEnv path("PATH", "/nonexistent");
  auto missing = run_scp_with_progress(reporter_, upload(local, "a.bin", 8000), {5, 0, 1, "a", 0}, registry_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "scp spawn failed: scp: program not found on PATH");
}

TEST_F(ScpRunner, AnUploadItemCopiesItsFileAndReportsItsIndexUnderTheLocalPath) {
  const auto local = local_file("item one.bin", 2 << 20);
  ProgressThrottle slow_clock_throttle;  // the item runs at full speed: events are optional here
  ProgressReporter reporter(&sink_, slow_clock_throttle);
  auto r = scp_upload_item(reporter, registry_, "web", 6, 3, local.string(), 1, remote("item one.bin").string());
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(read_file(remote("item one.bin")) == read_file(local));
  // May loop zero times when the throttle lets nothing through; it checks only such events as did
  // arrive.
  for (const auto& e : events_of(local.string())) {
    EXPECT_EQ(e.at("file_index"), 1);
    EXPECT_EQ(e.at("total_files"), 3);
  }
  // A host that begins with '-' would be read as an option by scp, so it has to come back as an
  // error that quotes it.
  auto bad_host = scp_upload_item(reporter, registry_, "-oProxyCommand=touch /tmp/x", 6, 3, local.string(), 1, "/tmp/y");
  ASSERT_FALSE(bad_host);
  EXPECT_EQ(bad_host.error(), "Invalid host: -oProxyCommand=touch /tmp/x");
}

TEST_F(ScpRunner, OneCancelEndsBothParallelRunsOfAPaneAndLeavesNoProcess) {
  const auto a = local_file("a.bin", 3 << 20), b = local_file("b.bin", 3 << 20);
  auto run = [&](const fs::path& local, std::string_view name) {
    // The path and name are captured by value because the task outlives this call's parameters;
    // the rest is reached by reference and lives until the futures are read.
    return std::async(std::launch::async, [&, local, name] {
      return run_scp_with_progress(reporter_, upload(local, name, 800), {7, 0, 2, local.string(), 0}, registry_);
    });
  };
  auto first = run(a, "a.bin");
  ASSERT_TRUE(wait_for_events_of(a.string()));
  auto second = run(b, "b.bin");
  ASSERT_TRUE(wait_for_events_of(b.string()));  // both are copying now

  // Taken before the cancel, since a finished run no longer has its pid in the registry.
  const auto pids = registry_.pids(7);
  ASSERT_EQ(pids.size(), 2u);
  std::vector<pid_t> everyone(pids.begin(), pids.end());
  for (const auto pid : pids) {
    // The children must be looked up while scp lives: once it dies they get another parent and
    // can't be traced back to it.
    const auto ssh = children_of(static_cast<pid_t>(pid));
    EXPECT_FALSE(ssh.empty());  // scp's own ssh
    everyone.insert(everyone.end(), ssh.begin(), ssh.end());
  }

  ::testing::internal::CaptureStderr();
  auto cancelled = cancel(7);
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(cancelled) << cancelled.error();
  const auto one = said.find(fmt::format("[cancel_transfer] Killing process {} for pane 7\n", pids[0]));
  const auto two = said.find(fmt::format("[cancel_transfer] Killing process {} for pane 7\n", pids[1]));
  ASSERT_NE(one, std::string::npos) << said;
  ASSERT_NE(two, std::string::npos) << said;
  EXPECT_LT(one, two);  // in the order they were registered

  // get() blocks until each run has returned, so the /proc check that follows doesn't race with
  // processes still ending.
  for (auto* f : {&first, &second}) {
    auto r = f->get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Transfer cancelled");
  }
  for (const auto pid : everyone) EXPECT_FALSE(in_proc(pid)) << pid;

  auto again = cancel(7);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "No transfer in progress for pane 7");
}

TEST_F(ScpRunner, ACancelStopsEveryKindOfTransferOfThePaneAndKeepsItsConnectionWhileItHadProcesses) {
  ASSERT_TRUE(connections_.get(9, "web"));
  // Stays in scope for the whole test, so the later cancels also run with this flag already
  // raised.
  sftp::CancelFlagScope tree(flags_, 9);  // an SFTP tree transfer of the same pane
  const auto local = local_file("c.bin", 3 << 20);
  auto copy = std::async(std::launch::async, [&] {
    return run_scp_with_progress(reporter_, upload(local, "c.bin", 800), {9, 0, 1, local.string(), 0}, registry_);
  });
  ASSERT_TRUE(wait_for_events_of(local.string()));

  ASSERT_TRUE(cancel(9));
  EXPECT_TRUE(tree.flag().load());
  auto r = copy.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Transfer cancelled");
  EXPECT_TRUE(connections_.has(9));  // the pane had processes: its connection stays

  // With the scp run over and the flag already raised, neither counts as something to stop, and
  // the cancel falls through to the connection. A third call then finds nothing.
  ASSERT_TRUE(cancel(9));  // now the connection is what there is to stop
  EXPECT_FALSE(connections_.has(9));
  auto nothing = cancel(9);
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error(), "No transfer in progress for pane 9");
}

TEST_F(ScpRunner, AFlagAloneIsEnoughAndAPaneWithNothingIsAnError) {
  sftp::CancelFlagScope transfer(flags_, 8);
  ASSERT_TRUE(cancel(8));
  EXPECT_TRUE(transfer.flag().load());
  // The scope is still alive here, yet a flag that was already raised does not make a second
  // cancel succeed.
  auto none = cancel(8);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "No transfer in progress for pane 8");
  // Above the signed 32-bit maximum of 2147483647 but within uint32_t: a signed conversion on the
  // way would print -294967296.
  EXPECT_EQ(cancel(4000000000u).error(), "No transfer in progress for pane 4000000000");
}

}  // namespace
}  // namespace bq::transfer
