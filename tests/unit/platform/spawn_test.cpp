/*
 * Runs real programs through run_capture and spawn and checks what comes back: exit status,
 * captured output, limits, environment, descriptors and process groups. Most group tests have a
 * shell print or store the pid of a background sleep, then check that this process ends along with
 * the shell. The OwnedChild tests work one level lower, on waiting, signalling, grace periods and
 * reaping.
 */
#include "platform/spawn.hpp"
#include "platform/own_environment.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/process_probe.hpp"
#include "support/test_env.hpp"

namespace bq::platform {
namespace {

using namespace std::chrono_literals;
using test::process_ended;

// A failed start is recorded as a test failure and gives an empty result, so the calling test
// carries on with its other checks.
RunResult run_ok(const std::vector<std::string>& argv, const RunOptions& options = {}) {
  auto r = run_capture(argv, options);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  return r ? *r : RunResult{};
}

// Polls because a killed process can take a moment to vanish; the last look after the deadline
// covers an end during the final sleep.
bool ends_within(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (process_ended(pid)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return process_ended(pid);
}

// A program ended by a signal has code -1 and that signal; one that exits by itself has its code
// and signal 0.
struct ExitCase {
  const char* name;
  std::vector<std::string> argv;
  int code;
  int signal;
};

TEST(RunCapture, ReportsExitCodesAndSignals) {
  const ExitCase cases[] = {
      {"success", {"true"}, 0, 0},
      {"failure", {"false"}, 1, 0},
      {"exit 3", {"sh", "-c", "exit 3"}, 3, 0},
      {"killed by TERM", {"sh", "-c", "kill -TERM $$"}, -1, SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = run_ok(c.argv);
    EXPECT_EQ(r.status.code, c.code);
    EXPECT_EQ(r.status.signal, c.signal);
    EXPECT_EQ(r.ok(), c.code == 0 && c.signal == 0);
    EXPECT_FALSE(r.timed_out);
  }
}

TEST(RunCapture, LargeOutputOnBothStreamsDoesNotDeadlock) {
  // stderr fills first: a reader that waits on stdout alone would hang here forever.
  const auto r = run_ok({"sh", "-c", "head -c 3000000 /dev/zero >&2; head -c 5000000 /dev/zero; echo -n end >&2"});
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.out.size(), 5000000u);
  // 3000000 zero bytes plus the three of "end", which echo -n writes without a newline.
  EXPECT_EQ(r.err.size(), 3000003u);
  EXPECT_EQ(r.err.substr(r.err.size() - 3), "end");
}

TEST(RunCapture, OutputAboveTheCapIsAnError) {
  RunOptions o;
  // The program writes 100000 bytes, a hundred times the cap, and the whole run must turn into an
  // error, not a shortened result.
  o.max_output = 1000;
  auto r = run_capture({"head", "-c", "100000", "/dev/zero"}, o);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("more than 1000 bytes"), std::string::npos) << r.error();
}

TEST(RunCapture, PipesStdinTextWhole) {
  std::string text;
  for (int i = 0; i < 200000; ++i) text += std::to_string(i) + '\n';  // ~1.3 MB, far above a pipe buffer
  RunOptions o;
  o.stdin_text = text;
  // cat writes while it is still being fed, so input and output must be served together; sending
  // all the input first would block once both pipes were full.
  const auto r = run_ok({"cat"}, o);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.out, text);
}

TEST(RunCapture, StdinIsDevNullUnlessPiped) {
  RunOptions o;
  // Turns a wrongly inherited stdin into a failed check after 5 s, not a hang.
  o.time_limit = 5s;
  const auto r = run_ok({"cat"}, o);  // would wait for input forever on an inherited terminal
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.out, "");
  const auto link = run_ok({"readlink", "/proc/self/fd/0"});
  EXPECT_EQ(link.out, "/dev/null\n");
}

TEST(RunCapture, ChildThatStopsReadingEarlyStillEnds) {
  RunOptions o;
  // 4 MiB is far more than head reads before it exits. The broken pipe that follows must neither
  // fail the run nor kill the test process.
  o.stdin_text = std::string(4 << 20, 'x');
  const auto r = run_ok({"head", "-c", "10"}, o);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.out, std::string(10, 'x'));
}

TEST(RunCapture, TimeLimitKillsTheWholeGroup) {
  RunOptions o;
  o.time_limit = 300ms;
  const auto start = std::chrono::steady_clock::now();
  const auto r = run_ok({"sh", "-c", "sleep 30 & echo $!; sleep 30"}, o);
  // Both sleeps last 30 s, so an early return shows that the run did not wait for either.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(r.timed_out);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.status.signal, SIGKILL);
  // Output read before the kill is kept in the result, so the pid printed at the start is
  // available here.
  const pid_t background = std::stoi(r.out);
  EXPECT_TRUE(ends_within(background, 3s)) << "the background sleep of the group survived";
}

// A silence limit ends only a program that stops speaking: one that reports as it goes runs on
// past it, to its end.
TEST(RunCapture, SilenceLimitEndsOnlyASilentProgram) {
  RunOptions o;
  o.silence_limit = 3s;
  const auto start = std::chrono::steady_clock::now();
  // Forty rounds of at least 0.1 s take 4 s or more, past the 3 s limit, while each silence is
  // only about 0.1 s. The check below makes sure the limit really was exceeded.
  const auto talking = run_ok({"sh", "-c", "i=0; while [ $i -lt 40 ]; do echo $i; sleep 0.1; i=$((i + 1)); done"}, o);
  EXPECT_GT(std::chrono::steady_clock::now() - start, *o.silence_limit) << "it ran for less than the limit";
  EXPECT_TRUE(talking.ok()) << talking.err;
  // One line and then 30 s of nothing: the limit cuts the run off, and the line already printed is
  // kept.
  o.silence_limit = 300ms;
  const auto silent = run_ok({"sh", "-c", "echo once; sleep 30"}, o);
  EXPECT_TRUE(silent.timed_out);
  EXPECT_EQ(silent.status.signal, SIGKILL);
  EXPECT_EQ(silent.out, "once\n");
}

// A run without a time limit ends when its stop flag turns true, with its whole group.
TEST(RunCapture, StopFlagEndsTheWholeGroup) {
  test::TempDir dir;
  // The script writes the pid under a temporary name and then renames it, so once this path exists
  // the pid in it is complete.
  const auto started = dir.path() / "started";
  std::atomic<bool> stop{false};
  RunOptions o;
  o.stop = &stop;
  // Declared after the flag and the path it uses, so it is joined before they are destroyed.
  std::jthread stopper([&] {
    while (!std::filesystem::exists(started)) std::this_thread::sleep_for(5ms);
    stop = true;
  });
  // The background pid goes into the file the stopper waits for: output still in the pipe when the
  // group is killed is not read.
  const auto r = run_ok({"sh", "-c", "sleep 300 & echo $! > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; sleep 300", "sh", started.string()}, o);
  EXPECT_TRUE(r.stopped);
  // Stopping and timing out are reported separately, though both end the group with SIGKILL.
  EXPECT_FALSE(r.timed_out);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.status.signal, SIGKILL);
  std::ifstream pid_file(started);
  pid_t background = 0;
  ASSERT_TRUE(pid_file >> background);
  EXPECT_TRUE(ends_within(background, 3s)) << "the background sleep of the group survived";

  // A flag that never turns leaves the program to finish on its own.
  std::atomic<bool> never{false};
  o.stop = &never;
  const auto done = run_ok({"sh", "-c", "echo done"}, o);
  EXPECT_TRUE(done.ok());
  EXPECT_FALSE(done.stopped);
  EXPECT_EQ(done.out, "done\n");

  // A flag already true starts nothing: the program would have left its mark.
  std::atomic<bool> already{true};
  o.stop = &already;
  const auto marker = dir.path() / "ran";
  const auto never_started = run_ok({"touch", marker.string()}, o);
  EXPECT_TRUE(never_started.stopped);
  EXPECT_FALSE(never_started.ok());
  EXPECT_FALSE(std::filesystem::exists(marker)) << "a stopped run started its program";
}

TEST(RunCapture, LeftoverHoldingThePipesDoesNotHangTheRun) {
  RunOptions o;
  o.time_limit = 10s;
  const auto start = std::chrono::steady_clock::now();
  // The background sleep inherits the output pipe and holds it open after the shell exits, so
  // waiting for end of file would take 30 s.
  const auto r = run_ok({"sh", "-c", "sleep 30 & echo $!; exit 4"}, o);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  // The shell's own exit decides the result: code 4 is reported, and the 10 s limit is never
  // reached.
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status.code, 4);
  // The leftover must not outlive the run either.
  EXPECT_TRUE(ends_within(std::stoi(r.out), 3s));
}

TEST(RunCapture, MissingProgramIsAnError) {
  auto r = run_capture({"brisquel-no-such-program"});
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("brisquel-no-such-program"), std::string::npos) << r.error();
  // An empty argument list is an error too, not a crash.
  auto empty = run_capture({});
  EXPECT_FALSE(empty.has_value());
  // This file exists but is not executable, so the failure comes from starting it and not from
  // finding it.
  auto not_executable = run_capture({"/etc/hostname"});
  ASSERT_FALSE(not_executable.has_value());
  EXPECT_NE(not_executable.error().find("/etc/hostname"), std::string::npos);
}

TEST(RunCapture, EnvironmentOverridesAndWorkingDirectory) {
  test::TempDir dir;
  test::ScopedEnv drop("BQ_SPAWN_DROP", "present");
  RunOptions o;
  // A nullopt value removes the variable from the child's environment instead of setting it to
  // something.
  o.env = {{"BQ_SPAWN_SET", "set value"}, {"BQ_SPAWN_DROP", std::nullopt}};
  o.cwd = dir.path();
  // The ${NAME-unset} form gives "unset" only for a missing variable; one left set but empty would
  // print nothing.
  const auto r = run_ok({"sh", "-c", "echo \"$BQ_SPAWN_SET|${BQ_SPAWN_DROP-unset}\"; pwd -P"}, o);
  EXPECT_EQ(r.out, "set value|unset\n" + std::filesystem::canonical(dir.path()).string() + "\n");
}

// What the program sets for its own libraries stays out of the programs it starts; a user's own
// value of such a variable is neither replaced nor hidden from them.
TEST(RunCapture, ChildrenGetTheUsersEnvironmentWithoutTheProgramsOwnSwitches) {
  test::ScopedEnv users("BQ_SPAWN_USERS", "user's");
  set_own_environment("BQ_SPAWN_OWN", "own");
  // The user already has this variable, so the call leaves it as it is, and the child sees the
  // user's value.
  set_own_environment("BQ_SPAWN_USERS", "ours");
  EXPECT_STREQ(std::getenv("BQ_SPAWN_OWN"), "own");
  EXPECT_STREQ(std::getenv("BQ_SPAWN_USERS"), "user's");
  const auto r = run_ok({"sh", "-c", "echo \"${BQ_SPAWN_OWN-unset}|${BQ_SPAWN_USERS-unset}\""}, {});
  EXPECT_EQ(r.out, "unset|user's\n");
}

TEST(RunCapture, ArgumentsAreNeverInterpretedByAShell) {
  // printf repeats its format for each argument, so the bars show where one argument ends and the
  // next begins.
  const auto r = run_ok({"printf", "%s|", "a b", "$(id)", ";true", "'"});
  EXPECT_EQ(r.out, "a b|$(id)|;true|'|");
}

TEST(Spawn, ChildGetsCleanDescriptorsSignalsAndItsOwnSession) {
  // F_DUPFD takes the lowest free number from 57 up, so the checks use the returned number and do
  // not assume 57.
  const int leaked = ::fcntl(0, F_DUPFD, 57);  // no close-on-exec
  ASSERT_GE(leaked, 57);
  const auto fds = run_ok({"ls", "/proc/self/fd"});
  ::close(leaked);
  EXPECT_EQ(fds.out.find(std::to_string(leaked)), std::string::npos) << fds.out;

  // Signals 1-31 only: glibc keeps its internal real-time signals ignored across posix_spawn.
  const auto status = run_ok({"grep", "-E", "^(SigBlk|SigIgn):", "/proc/self/status"});
  std::istringstream masks(status.out);
  std::string label, hex;
  int mask_lines = 0;
  while (masks >> label >> hex) {
    ++mask_lines;
    // Bit n-1 stands for signal n, so the mask 0x7fffffff keeps signals 1 to 31.
    EXPECT_EQ(std::stoull(hex, nullptr, 16) & 0x7fffffffULL, 0u) << label << " " << hex;
  }
  // Without this count, a grep that printed nothing would pass the loop unchecked.
  EXPECT_EQ(mask_lines, 2);

  // Fields after the command name: state ppid pgrp session.
  const auto stat = run_ok({"sh", "-c", "echo $$; cat /proc/$$/stat"});
  std::istringstream lines(stat.out);
  std::string pid, line;
  std::getline(lines, pid);
  std::getline(lines, line);
  // The command name stands in parentheses and may itself contain spaces or parentheses, so
  // parsing starts after the last one; +2 skips it and the space.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string state, ppid, pgrp, session;
  fields >> state >> ppid >> pgrp >> session;
  // A process whose group and session ids both equal its own pid leads both.
  EXPECT_EQ(pgrp, pid);
  EXPECT_EQ(session, pid);
}

TEST(OwnedChild, WaitSignalAndReap) {
  auto spawned = spawn({.argv = {"sleep", "30"}, .stdout_mode = Stdio::Null, .stderr_mode = Stdio::Null});
  ASSERT_TRUE(spawned.has_value()) << spawned.error();
  auto& child = spawned->process;
  // Running out of time gives an empty result and leaves the child running, as the next check
  // shows.
  EXPECT_FALSE(child.wait_for(100ms).has_value());
  EXPECT_FALSE(child.has_exited());
  ASSERT_TRUE(child.signal_group(SIGTERM).has_value());
  auto status = child.wait_for(5s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->signal, SIGTERM);
  EXPECT_TRUE(child.reaped());
  EXPECT_FALSE(child.signal_group(SIGTERM).has_value()) << "a reaped child's group id is no longer ours";
  // The /proc entry disappears only once the child has been reaped.
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(child.pid())));
}

TEST(OwnedChild, EndGivesGraceThenKills) {
  // Ignores SIGHUP: only the SIGKILL after the grace period ends it.
  auto stubborn = spawn({.argv = {"sh", "-c", "trap '' HUP; echo ready; while :; do sleep 0.05; done"}});
  ASSERT_TRUE(stubborn.has_value());
  char ready[6] = {};
  // "ready" and its newline are six bytes. The shell prints them after setting the trap, so SIGHUP
  // cannot arrive too early.
  ASSERT_EQ(::read(stubborn->stdout_fd.get(), ready, 6), 6);  // the trap is in place
  const auto start = std::chrono::steady_clock::now();
  const auto status = stubborn->process.end(SIGHUP, 300ms);
  // The full grace must pass before SIGKILL is used.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_EQ(status.signal, SIGKILL);

  auto polite = spawn({.argv = {"sleep", "30"}});
  ASSERT_TRUE(polite.has_value());
  // A child that obeys the first signal is reported with that signal, so no SIGKILL was needed.
  EXPECT_EQ(polite->process.end(SIGHUP, 5s).signal, SIGHUP);
}

TEST(OwnedChild, DestructorKillsTheGroupAndReaps) {
  pid_t pid = -1;
  pid_t background = -1;
  {
    // The shell's wait keeps it alive, so the destructor meets both a running leader and a
    // background process in its group.
    auto spawned = spawn({.argv = {"sh", "-c", "sleep 30 & echo $!; wait"}});
    ASSERT_TRUE(spawned.has_value());
    pid = spawned->process.pid();
    std::string line;
    char c;
    while (::read(spawned->stdout_fd.get(), &c, 1) == 1 && c != '\n') line += c;
    background = std::stoi(line);
  }
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid))) << "not reaped";
  // The background sleep is not our child and cannot be reaped here, so its end is polled for.
  EXPECT_TRUE(ends_within(background, 3s));
}

TEST(OwnedChild, RefusesToOwnInitOrNothing) {
  // Group signals go to a negated pid: for 1 that is -1, which kill(2) takes as every process the
  // caller may signal, and 0 means the caller's own group.
  EXPECT_FALSE(OwnedChild::adopt(1).has_value());
  EXPECT_FALSE(OwnedChild::adopt(0).has_value());
  EXPECT_FALSE(OwnedChild::adopt(-5).has_value());
  OwnedChild empty;
  EXPECT_FALSE(empty.signal_group(SIGKILL).has_value());
}

TEST(FindProgram, SearchesPathButNeverTheCurrentDirectory) {
  test::TempDir dir;
  const auto tool = dir.path() / "bq-tool";
  std::ofstream(tool) << "#!/bin/sh\n";
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  const std::string path = "/nonexistent:" + dir.path().string();
  auto found = find_program("bq-tool", path.c_str());
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, tool);
  // The working directory belongs to the whole process, so it is put back for the checks and tests
  // that follow.
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // An empty PATH element traditionally means the current directory, which holds the tool at this
  // point; the lookup must still find nothing.
  EXPECT_FALSE(find_program("bq-tool", ":/nonexistent").has_value());
  std::filesystem::current_path(old);
  // A name with a slash in it is returned unchanged, even with an empty search path.
  EXPECT_EQ(*find_program("./x", ""), "./x");
}

}  // namespace
}  // namespace bq::platform
