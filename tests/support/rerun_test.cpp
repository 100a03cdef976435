/*
 * Starts the test binary again behind a wrapper, filtered to the current test, and judges the run
 * by its exit status and its output. An environment variable tells the child that it is the rerun.
 */
#include "support/rerun_test.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/unique_fd.hpp"
#include "support/test_env.hpp"

extern char** environ;

namespace bq::test {
namespace {

constexpr const char* kRerunVariable = "BQ_TEST_RERUN";

// GTEST_SKIP returns from the function it stands in and so needs a void one; ran_unprivileged
// returns bool and has to return by itself after calling this.
void skip_because(const std::string& why) { GTEST_SKIP() << why; }

}  // namespace

bool is_rerun() { return std::getenv(kRerunVariable) != nullptr; }

Rerun rerun_this_test(const std::vector<std::string>& wrapper) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::vector<std::string> args = wrapper;
  // Resolved here, because in the child /proc/self/exe would name the wrapper.
  args.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
  args.push_back(std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  Rerun run;
  TempDir dir;
  const auto log = dir.path() / "output";
  // With a file instead of a pipe, the child cannot block on unread output while waitpid waits for
  // it.
  platform::UniqueFd out(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!out) {
    run.output = "cannot create " + log.string();
    return run;
  }
  // Set in this process because the child is handed `environ` as it stands at the spawn.
  const ScopedEnv marked(kRerunVariable, "1");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out.get(), STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, argv.front(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    run.output = "cannot start " + wrapper.front();
    return run;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::ifstream in(log);
  run.output.assign(std::istreambuf_iterator<char>(in), {});
  // 126 and 127: the wrapper could not run the binary.
  run.ran = !(WIFEXITED(status) && (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127));
  // A filter that matched nothing would pass without running anything.
  run.passed = WIFEXITED(status) && WEXITSTATUS(status) == 0 && run.output.find("[  PASSED  ] 1 test") != std::string::npos;
  return run;
}

bool ran_unprivileged() {
  // The rerun has uid 65534, so it gets false here and goes on to the test's real body, which also
  // ends the recursion.
  if (::geteuid() != 0) return false;
  const auto run = rerun_this_test({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  if (!run.ran) {
    skip_because("running as root, and the test binary cannot be run as an unprivileged user: " + run.output);
    return true;
  }
  EXPECT_TRUE(run.passed) << "the unprivileged run failed:\n" << run.output;
  return true;
}

}  // namespace bq::test
