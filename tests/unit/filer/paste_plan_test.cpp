/*
 * Checks the decisions taken before files are copied or downloaded: where each entry will land,
 * whether that is allowed, and whether something is already there. plan_paste works on the text of
 * the paths alone, and check_local_paste adds what only the file system knows, namely links.
 * download_target maps a remote path below a base to a local one, and the existence tests ask a
 * shell, or this machine directly, about many targets at once.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "filer/conflict_checks.hpp"
#include "filer/download_placement.hpp"
#include "filer/paste_plan.hpp"
#include "support/test_env.hpp"

namespace bq::filer {
namespace {

namespace fs = std::filesystem;

TEST(PastePlan, TargetsAndRefusals) {
  // A null error means the plan must succeed with these targets in source order; otherwise error
  // is a part of the expected message.
  struct Case { const char* name; std::vector<std::string> sources; const char* dest; std::vector<std::string> targets; const char* error; };
  // Paths are compared by whole components after "." and doubled slashes are dropped, so "/a/xy"
  // is not below "/a/x". One bad source refuses the whole plan: "/b/ok" gets no target because
  // "/a/x/" would go into itself.
  const Case cases[] = {
      {"plain", {"/a/x", "/a/it's"}, "/b", {"/b/x", "/b/it's"}, nullptr},
      {"trailing slashes", {"/home/u/docs/"}, "/b//", {"/b/docs"}, nullptr},
      {"the root as destination", {"/a/x"}, "/", {"/x"}, nullptr},
      {"a name alone", {"x"}, "/b", {"/b/x"}, nullptr},
      {"a backslash is part of a name", {"/a/x\\y"}, "/b", {"/b/x\\y"}, nullptr},
      {"the folder it came from", {"/a/x"}, "/a", {}, "onto itself"},
      {"the same folder spelled otherwise", {"/a//./x"}, "/a/./", {}, "onto itself"},
      {"a folder into itself", {"/a/x"}, "/a/x", {}, "into itself"},
      {"a folder below itself", {"/b/ok", "/a/x/"}, "/a/x/y/z", {}, "into itself"},
      {"a similar name is no subtree", {"/a/x"}, "/a/xy", {"/a/xy/x"}, nullptr},
      {"the root", {"/"}, "/b", {}, "Invalid file name"},
      {"dot dot", {"/a/.."}, "/b", {}, "Invalid file name"},
      {"empty", {""}, "/b", {}, "Invalid file name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = plan_paste(c.sources, c.dest);
    if (c.error) {
      ASSERT_FALSE(plan.has_value());
      EXPECT_NE(plan.error().find(c.error), std::string::npos) << plan.error();
      continue;
    }
    ASSERT_TRUE(plan.has_value()) << plan.error();
    std::vector<std::string> targets;
    for (const auto& e : *plan) targets.push_back(e.target);
    EXPECT_EQ(targets, c.targets);
  }
}

TEST(PastePlan, LocalCheckResolvesLinksInTheDestination) {
  test::TempDir dir;
  fs::create_directories(dir.path() / "a" / "x" / "deep");
  fs::create_directory_symlink(dir.path() / "a", dir.path() / "to a");
  fs::create_directory_symlink(dir.path() / "a" / "x" / "deep", dir.path() / "to deep");
  const auto p = [&](const char* rel) { return (dir.path() / rel).string(); };
  // By their text "a/x" and "to a" are unrelated; only with the link resolved does the target turn
  // out to be "a/x" itself.
  EXPECT_FALSE(check_local_paste(p("a/x"), p("to a")).has_value()) << "onto itself through a link";
  EXPECT_FALSE(check_local_paste(p("a/x"), p("to deep")).has_value()) << "into itself through a link";
  EXPECT_TRUE(check_local_paste(p("a/x"), dir.path().string()).has_value());
  // The source itself is not resolved: a link to a folder is copied as the link, beside its target.
  EXPECT_TRUE(check_local_paste(p("to a"), p("a")).has_value());
}

TEST(DownloadPlacement, TargetsBelowTheBaseOnly) {
  // A null target means that the path must be refused.
  struct Case { const char* remote; const char* base; const char* target; };
  // The base itself maps to the download folder. Any ".." is refused here, even below the base, as
  // "/srv/base/sub/../../etc/passwd" would end up in "/srv/etc". Case counts, and a backslash is
  // part of a name, so "a\..\b" is one component.
  const Case cases[] = {
      {"/srv/base/a.txt", "/srv/base", "/dl/a.txt"},
      {"/srv/base/sub/b.txt", "/srv/base/", "/dl/sub/b.txt"},
      {"/srv//base/./sub/b.txt", "/srv/base", "/dl/sub/b.txt"},
      {"/srv/base", "/srv/base", "/dl"},
      {"/srv/base/..", "/srv/base", nullptr},
      {"/srv/base/sub/../../etc/passwd", "/srv/base", nullptr},
      {"/srv/other/a.txt", "/srv/base", nullptr},
      {"/srv/Base/a.txt", "/srv/base", nullptr},
      {"/srv/basement/a.txt", "/srv/base", nullptr},
      {"relative/a.txt", "/srv", nullptr},
      {"/srv/base/a\\..\\b", "/srv/base", "/dl/a\\..\\b"},
      {"/a", "/", "/dl/a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remote);
    const auto got = download_target("/dl", c.remote, c.base);
    if (c.target == nullptr) {
      EXPECT_EQ(got, std::nullopt);
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->string(), c.target);
    }
  }
}

TEST(ExistenceScript, OneLineOfDigitsForAllTargets) {
  const auto script = existence_script(ShellRoute::ssh("web"), {{"/a/it's", false}, {"~/d", true}});
  // -L is needed beside -e because -e follows links and is false for a broken one. Over SSH the
  // tilde is quoted and so stays literal.
  EXPECT_EQ(script,
            "if [ -e '/a/it'\\''s' ] || [ -L '/a/it'\\''s' ]; then printf 1; else printf 0; fi; "
            "if [ -d '~/d' ]; then printf 1; else printf 0; fi; printf '\\n'");
  // On the WSL route "~/" stays outside the quotes so that the shell expands it.
  EXPECT_NE(existence_script(ShellRoute::wsl(), {{"~/d", true}}).find("[ -d ~/'d' ]"), std::string::npos);
}

TEST(ExistenceScript, ManyTargetsTakeSeveralChildrenAndKeepTheirOrder) {
  test::TempDir dir;
  std::vector<ExistenceTest> tests;
  std::vector<bool> want;
  // Each script names a path of over 40 characters twice, so 3000 tests exceed the 128 KiB that
  // Linux accepts as one argument. Every seventh file exists, a pattern that shows an answer lost
  // or moved between batches.
  for (int i = 0; i < 3000; ++i) {
    const auto path = dir.path() / (std::string(40, 'x') + std::to_string(i));
    if (i % 7 == 0) std::ofstream(path) << "x";
    tests.push_back({path.string(), false});
    want.push_back(i % 7 == 0);
  }
  const auto route = ShellRoute::wsl();
  auto got = run_existence_tests(&route, tests);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, want);
  // A null route runs the tests on this machine and must give the same answers.
  auto local = run_existence_tests(nullptr, tests);
  ASSERT_TRUE(local.has_value()) << local.error();
  EXPECT_EQ(*local, want);
}

}  // namespace
}  // namespace bq::filer
