#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "filer/list_dir.hpp"
#include "filer/runners.hpp"
#include "support/hostile_tree.hpp"
#include "support/test_env.hpp"

namespace bq::filer {
namespace {

namespace fs = std::filesystem;

TEST(ShellRoutes, LsCommandLines) {
  EXPECT_EQ(ls_command("/srv/it's", true), "ls -la --time-style=long-iso -b -- '/srv/it'\\''s'");
  EXPECT_EQ(ls_command("~/my dir", true), "ls -la --time-style=long-iso -b -- ~/'my dir'");
  EXPECT_EQ(ls_command("-rf", false), "ls -la -- '-rf'");
  EXPECT_EQ(ls_command("", true), "ls -la --time-style=long-iso -b");
  EXPECT_EQ(ls_command("", false), "ls -la");
}

TEST(ShellRoutes, SshArgvPutsTheAliasAfterDoubleDashAndRunsSh) {
  auto argv = ssh_argv("web-1", "ls -la -- '/x'", {.multiplex = false});
  ASSERT_TRUE(argv.has_value());
  const std::vector<std::string> want = {"ssh", "-o", "BatchMode=yes", "--", "web-1", "sh -c 'ls -la -- '\\''/x'\\'''"};
  EXPECT_EQ(*argv, want);

  auto shared = ssh_argv("web-1", "true");
  ASSERT_TRUE(shared.has_value());
  ASSERT_GE(shared->size(), 4u);
  // Every step, not only the probes, runs without anybody to answer a question.
  EXPECT_EQ(std::vector<std::string>(shared->begin(), shared->begin() + 3), (std::vector<std::string>{"ssh", "-o", "BatchMode=yes"}));
  EXPECT_EQ((*shared)[shared->size() - 3], "--");
  const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
  bool control_path = false;
  for (const auto& a : *shared) {
    if (a.starts_with("ControlPath=")) control_path = a == "ControlPath=" + runtime + "/ssh-cm-%C";
  }
  EXPECT_TRUE(control_path || runtime.size() > 70) << "the master socket lives in the private runtime directory";

  for (const char* bad : {"-oProxyCommand=touch /tmp/pwned", "", "a b", "a\nb"}) {
    EXPECT_FALSE(ssh_argv(bad, "true").has_value()) << bad;
  }
}

// "name[ dir][ link] size" per entry, as hostile_tree_rows gives them.
std::vector<std::string> rows(const DirListing& l) {
  std::vector<std::string> out;
  for (const auto& e : l.entries) {
    out.push_back(e.name + (e.is_dir ? " dir" : "") + (e.is_symlink ? " link" : "") + " " + std::to_string(e.size));
  }
  return out;
}

TEST(ShellRoutes, WslRouteListsLikeTheLocalRoute) {
  test::TempDir dir;
  test::make_hostile_tree(dir.path());
  auto wsl = wsl_list_dir_impl(dir.path().string());
  ASSERT_TRUE(wsl.has_value()) << wsl.error();
  EXPECT_EQ(wsl->path, dir.path().string());
  EXPECT_EQ(rows(*wsl), test::hostile_tree_rows("4096"));
}

TEST(ShellRoutes, WslRouteExpandsHomeAndLeavesTildeSlashToTheShell) {
  test::TempDir home;
  fs::create_directory(home.path() / "my dir");
  std::ofstream(home.path() / "my dir" / "f") << "1";
  test::ScopedEnv env("HOME", home.path().c_str());
  auto top = wsl_list_dir_impl("~");
  ASSERT_TRUE(top.has_value()) << top.error();
  EXPECT_EQ(top->path, home.path().string());
  ASSERT_EQ(top->entries.size(), 1u);
  auto sub = wsl_list_dir_impl("~/my dir");
  ASSERT_TRUE(sub.has_value()) << sub.error();
  EXPECT_EQ(sub->path, "~/my dir");
  ASSERT_EQ(sub->entries.size(), 1u);
  EXPECT_EQ(sub->entries[0].name, "f");
}

TEST(ShellRoutes, WslRouteFailures) {
  auto missing = wsl_list_dir_impl("/nonexistent/dir");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("WSL ls command failed: ")) << missing.error();
  EXPECT_NE(missing.error().find("/nonexistent/dir"), std::string::npos);
  // A name that would run something if it were not one quoted word.
  test::TempDir dir;
  const auto marker = dir.path() / "ran";
  auto hostile = wsl_list_dir_impl("$(touch " + marker.string() + ")");
  EXPECT_FALSE(hostile.has_value());
  EXPECT_FALSE(fs::exists(marker));
}

// An `ls` that does not know the first attempt's options (busybox) gets the plain retry.
TEST(ShellRoutes, BusyboxLsTakesTheRetry) {
  test::TempDir bin;
  fs::create_symlink("/bin/busybox", bin.path() / "ls");
  const std::string path = bin.path().string() + ":" + std::getenv("PATH");
  test::ScopedEnv env("PATH", path.c_str());
  test::TempDir dir;
  test::make_hostile_tree(dir.path());
  auto l = wsl_list_dir_impl(dir.path().string());
  ASSERT_TRUE(l.has_value()) << l.error();
  // busybox shows what it cannot print as "?"; everything else comes back whole.
  auto want = test::hostile_tree_rows("4096");
  for (auto& row : want) {
    if (row.starts_with("bad")) row = "bad?byte 7";
    if (row.starts_with("new")) row = "new?line 5";
  }
  EXPECT_EQ(rows(*l), want);
  EXPECT_EQ(l->entries[0].modified.find('-'), std::string::npos) << "busybox's three-field date: " << l->entries[0].modified;
}

}  // namespace
}  // namespace bq::filer

namespace bq::filer {
namespace {

// An `ls` of our own making first on PATH; `script` is its shell body.
class FakeLs {
public:
  explicit FakeLs(const std::string& script) {
    {
      std::ofstream out(bin_.path() / "ls");
      out << "#!/bin/sh\n" << script << "\n";
    }
    fs::permissions(bin_.path() / "ls", fs::perms::owner_all);
    path_ = bin_.path().string() + ":" + std::getenv("PATH");
    env_ = std::make_unique<test::ScopedEnv>("PATH", path_.c_str());
  }
  const fs::path& dir() const { return bin_.path(); }

private:
  test::TempDir bin_;
  std::string path_;
  std::unique_ptr<test::ScopedEnv> env_;
};

// GNU ls exits with 1 when one entry could not be examined and still lists the rest: that listing,
// with its escaped names, is taken, and the plain retry (which could not tell a line feed in a name
// from the next line) is not run.
TEST(ShellRoutes, ListingPrintedWithExitCodeOneIsTaken) {
  FakeLs ls("echo \"$*\" >> \"$(dirname \"$0\")/calls\"\n"
            "printf 'total 1\\n-rw-r--r-- 1 a s 1 2024-03-05 14:07 x\\\\n-rw-r--r--\\\\ 1\\\\ a\\\\ s\\\\ 9\\\\ 2024-03-05\\\\ 14:07\\\\ forged\\n'\n"
            "echo 'ls: cannot access gone' >&2; exit 1");
  auto l = wsl_list_dir_impl("/srv");
  ASSERT_TRUE(l.has_value()) << l.error();
  ASSERT_EQ(l->entries.size(), 1u);
  EXPECT_EQ(l->entries[0].name, "x\n-rw-r--r-- 1 a s 9 2024-03-05 14:07 forged");
  std::ifstream calls(ls.dir() / "calls");
  std::string first, second;
  std::getline(calls, first);
  EXPECT_EQ(first, "-la --time-style=long-iso -b -- /srv");
  EXPECT_FALSE(std::getline(calls, second)) << "no retry: " << second;
}

// An `ls` that never ends: the listing gives up at its limit and the child's whole group is gone.
TEST(ShellRoutes, WslListingThatHangsIsKilledAtItsLimit) {
  FakeLs ls("sleep 300 & echo $! > \"$(dirname \"$0\")/sleeper\"; wait");
  const auto started = std::chrono::steady_clock::now();
  auto l = wsl_list_dir_impl("/srv");
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(l.has_value());
  EXPECT_EQ(l.error(), "WSL ls command failed: no answer within 10 seconds");
  EXPECT_GE(took, kListAttemptLimit);
  std::ifstream pid_file(ls.dir() / "sleeper");
  int sleeper = 0;
  ASSERT_TRUE(pid_file >> sleeper);
  // SIGKILL went to the whole group before the listing answered; dying takes the kernel a moment.
  auto ended = [sleeper] {
    std::ifstream stat("/proc/" + std::to_string(sleeper) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    return text.empty() || (close != std::string::npos && text[close + 2] == 'Z');
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!ended() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(ended()) << "the sleeper outlived the listing";
}

}  // namespace
}  // namespace bq::filer
