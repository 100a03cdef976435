#include <sys/stat.h>

#include <fstream>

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
  auto argv = ssh_argv("web-1", "ls -la -- '/x'", {.batch_mode = true, .multiplex = false});
  ASSERT_TRUE(argv.has_value());
  const std::vector<std::string> want = {"ssh", "-o", "BatchMode=yes", "--", "web-1", "sh -c 'ls -la -- '\\''/x'\\'''"};
  EXPECT_EQ(*argv, want);

  auto shared = ssh_argv("web-1", "true");
  ASSERT_TRUE(shared.has_value());
  ASSERT_GE(shared->size(), 4u);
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
