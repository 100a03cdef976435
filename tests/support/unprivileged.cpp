/*
 * Runs the current test again in a child process without root rights and turns the child's result
 * into checks of the parent's test. The child enters the same function, finds that it is not root,
 * gets false and goes on with the test body. Its output goes to a log that the parent reads only
 * after the child has ended.
 */
#include "support/unprivileged.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/unique_fd.hpp"
#include "support/test_env.hpp"

extern char** environ;

namespace bq::test {
namespace {

// GTEST_SKIP returns from the function it stands in without a value, so it cannot be used directly
// in one that returns bool.
void skip_because(const std::string& why) { GTEST_SKIP() << why; }

}  // namespace

bool ran_unprivileged() {
  if (::geteuid() != 0) return false;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  // The link is resolved here because in the child `/proc/self/exe` would name setpriv.
  const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", self, filter};
  std::vector<char*> argv;
  // The pointers lead into the strings of `args`, which must stay unchanged until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  TempDir dir;
  const auto log = dir.path() / "output";
  // The parent opens the log, so the child can write through the inherited descriptor despite mode
  // 0600. The copies made by dup2 lack the close-on-exec flag and survive the exec.
  platform::UniqueFd out(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  EXPECT_TRUE(out) << "cannot create " << log;
  // Even after a failure the answer is true, or the caller would run the test body as root.
  if (!out) return true;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out.get(), STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, "setpriv", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0) << "cannot start setpriv";
  if (spawned != 0) return true;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // setpriv could not run the binary (its folder closed to other users): there is no way to check.
  if (WIFEXITED(status) && (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127)) {
    skip_because("running as root, and the test binary cannot be run as an unprivileged user: " + text);
    return true;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the unprivileged run failed:\n" << text;
  // A filter that matched nothing would pass without running anything.
  EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
  return true;
}

}  // namespace bq::test
