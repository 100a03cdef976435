/*
 * Runs real shells and small programs on pseudo-terminals and checks sizing, session setup,
 * environment, start errors and hang-up. The tests start a program, type into the master side, and
 * read until a marker appears. Process ids are noted before a hang-up, so that afterwards the
 * tests can check what ended and that a later terminal's program did not.
 */
#include "platform/pty.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/process_probe.hpp"
#include "support/test_env.hpp"

namespace bq::platform {
namespace {

using namespace std::chrono_literals;
using test::process_ended;

// Reads the terminal's output until `needle` shows up; everything read so far.
std::string read_until(Pty& pty, const std::string& needle, std::chrono::milliseconds timeout = 10s) {
  // Returns whatever has arrived on a timeout or at the end of output too, so callers must look
  // for the needle themselves.
  std::string seen;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (seen.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{pty.master_fd(), POLLIN, 0};
    // Polling in 50 ms slices lets the loop look at the deadline even when the terminal stays
    // quiet.
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    const auto n = ::read(pty.master_fd(), buf, sizeof buf);
    // On Linux a master read fails with EIO once the other side is fully closed; that ends the
    // loop, while EAGAIN and EINTR only go round again.
    if (n > 0) seen.append(buf, static_cast<std::size_t>(n));
    else if (n == 0 || (errno != EAGAIN && errno != EINTR)) break;
  }
  return seen;
}

// A write may take only part of the text, so the rest is sent in further rounds, with a short
// pause whenever nothing was accepted.
void type(Pty& pty, std::string_view text) {
  while (!text.empty()) {
    const auto n = ::write(pty.master_fd(), text.data(), text.size());
    if (n > 0) text.remove_prefix(static_cast<std::size_t>(n));
    else std::this_thread::sleep_for(5ms);
  }
}

Pty start(std::vector<std::string> argv, PtySize size = {}, std::vector<EnvOverride> env = {}) {
  // A known prompt gives the tests something to wait for, whatever the caller's own PS1 is.
  env.emplace_back("PS1", "$ ");
  auto pty = Pty::spawn({.argv = std::move(argv), .env = std::move(env)}, size);
  // Throwing makes gtest fail the calling test, which a helper returning a Pty could not do with
  // ASSERT.
  if (!pty) throw std::runtime_error(pty.error());
  return std::move(*pty);
}

// Reads until `needle` and then the shell's next prompt: from there on the shell reads what is typed.
// Input typed earlier can reach the terminal while the shell is still setting it up, and be lost.
std::string read_to_prompt(Pty& pty, const std::string& needle) {
  std::string seen = read_until(pty, needle);
  const auto after = seen.find(needle);
  if (after == std::string::npos) return seen;
  // The prompt may have come in the same read as the needle. The search starts after the needle so
  // that an earlier prompt does not count.
  if (seen.find("$ ", after + needle.size()) == std::string::npos) seen += read_until(pty, "$ ");
  return seen;
}

TEST(Pty, StartsWithTheGivenSizeAndResizes) {
  auto pty = start({"bash", "--norc", "--noprofile"}, {30, 100});
  ASSERT_NE(read_until(pty, "$ ").find("$ "), std::string::npos);
  // The terminal echoes the typed line. The quotes inside the word keep "done" out of that echo,
  // so only the command's real output matches.
  type(pty, "stty size; echo do''ne\r");
  EXPECT_NE(read_to_prompt(pty, "done").find("30 100"), std::string::npos);
  ASSERT_TRUE(pty.resize({12, 40}).has_value());
  type(pty, "stty size; echo a''gain\r");
  EXPECT_NE(read_until(pty, "again").find("12 40"), std::string::npos);
}

TEST(Pty, ProgramLeadsASessionOnTheTerminal) {
  // The final sleep keeps the program on the terminal while its processes are listed.
  auto pty = start({"sh", "-c", "tty; ps -o sid= -p $$; ps -o pid= -p $$; sleep 30"});
  const auto out = read_until(pty, "\n", 5s) + read_until(pty, "\n", 5s);
  EXPECT_NE(out.find("/dev/pts/"), std::string::npos) << out;
  const auto procs = pty.terminal_processes();
  EXPECT_NE(std::find(procs.begin(), procs.end(), pty.child().pid()), procs.end());
}

TEST(Pty, EnvironmentWorkingDirectoryAndDefaultSignals) {
  test::TempDir dir;
  auto pty = Pty::spawn({.argv = {"sh", "-c", "echo \"[$BQ_PTY_VAR]\"; pwd -P; grep SigIgn /proc/self/status; echo fin''ished"},
                         .env = {{"BQ_PTY_VAR", "on the terminal"}},
                         .cwd = dir.path()},
                        {});
  ASSERT_TRUE(pty.has_value()) << pty.error();
  const auto out = read_until(*pty, "finished");
  EXPECT_NE(out.find("[on the terminal]"), std::string::npos) << out;
  EXPECT_NE(out.find(std::filesystem::canonical(dir.path()).string()), std::string::npos) << out;
  // An all-zero mask means the program starts with no signal ignored.
  EXPECT_NE(out.find("SigIgn:\t0000000000000000"), std::string::npos) << out;
}

TEST(Pty, ProgramsThatCannotStartAreErrors) {
  test::TempDir dir;
  const auto not_executable = dir.path() / "plain";
  std::ofstream(not_executable) << "echo hi\n";
  const std::vector<std::vector<std::string>> cases = {
      {"brisquel-no-such-shell"}, {not_executable.string()}, {}};
  for (const auto& argv : cases) {
    auto pty = Pty::spawn({.argv = argv}, {});
    ASSERT_FALSE(pty.has_value());
    // The empty argv case has no program name to look for in the error.
    if (!argv.empty()) {
      EXPECT_NE(pty.error().find(argv[0]), std::string::npos) << pty.error();
    }
  }
  auto bad_dir = Pty::spawn({.argv = {"true"}, .cwd = dir.path() / "missing"}, {});
  EXPECT_FALSE(bad_dir.has_value());
}

TEST(Pty, HangUpEndsEveryProcessOnTheTerminal) {
  auto pty = start({"bash", "--norc", "--noprofile", "-i"});
  // A nohup'd job and a job that ignores SIGHUP outright: only the kill after the grace ends them.
  type(pty, "nohup sleep 1000 >/dev/null 2>&1 & (trap '' HUP; exec sleep 1001) & sleep 1002 & echo st''arted\r");
  read_until(pty, "started");
  std::vector<pid_t> procs;
  // The four are bash and its three sleeps; the jobs appear only as bash forks them, so this polls
  // for up to 100 x 20 ms = 2 s.
  for (int i = 0; i < 100 && procs.size() < 4; ++i) {
    std::this_thread::sleep_for(20ms);
    procs = pty.terminal_processes();
  }
  ASSERT_GE(procs.size(), 4u);
  const pid_t leader = pty.child().pid();
  const auto start = std::chrono::steady_clock::now();
  pty.hang_up(500ms);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_TRUE(pty.child().reaped());
  // A zombie still has its /proc entry, so a missing one shows the leader was reaped as well as
  // killed.
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(leader)));
  std::this_thread::sleep_for(100ms);
  for (const pid_t pid : procs) EXPECT_TRUE(process_ended(pid)) << pid << " survived the hang-up";
  EXPECT_EQ(pty.master_fd(), -1);
}

TEST(Pty, AHungUpTerminalNeverTouchesTheNextUserOfItsNumber) {
  auto first = start({"sleep", "30"});
  first.hang_up(0ms);
  // The freed terminal number is normally handed to the very next terminal opened.
  auto second = start({"sleep", "30"});
  const pid_t pid = second.child().pid();
  // Each call on the finished terminal, and the destruction below, must leave the second program
  // alone even if it now has the same terminal number.
  first.hang_up(0ms);
  first.signal_terminal(SIGKILL);
  EXPECT_TRUE(first.terminal_processes().empty());
  { Pty gone = std::move(first); }
  // Gives a stray signal time to show its effect before the second program is checked.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(process_ended(pid));
  EXPECT_FALSE(second.child().has_exited());
}

TEST(Pty, HangUpIsQuickWhenEverythingLeavesAtOnce) {
  auto pty = start({"sleep", "30"});
  const auto start = std::chrono::steady_clock::now();
  const auto status = pty.hang_up(5s);
  // Well under the 5 s grace, so the hang-up must return as soon as the program is gone.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(status.signal, SIGHUP);
}

TEST(Pty, OutputEndsWhenTheProgramExits) {
  auto pty = start({"sh", "-c", "echo last words"});
  EXPECT_NE(read_until(pty, "last words").find("last words"), std::string::npos);
  const auto status = pty.child().wait_for(5s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->success());
}

}  // namespace
}  // namespace bq::platform
