// Each route object does its own route's work: this machine's two routes (its file system read
// directly, and the WSL-style shell) make the same changes in one real folder, and an SFTP route
// without the application's state fails every step clearly and reaches no host.
#include "filer/entry_route.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/test_env.hpp"

namespace bq::filer {
namespace {

namespace fs = std::filesystem;

bool listed(const DirListing& listing, std::string_view name) {
  return std::any_of(listing.entries.begin(), listing.entries.end(), [&](const FileEntry& e) { return e.name == name; });
}

// Both routes go through the same steps with the same expectations, each in a fresh folder; the
// one allowed difference is making a folder that already exists. Neither route needs the
// application's state, so null is passed. The steps build on each other: the file touched first is
// the one renamed, given a mode, copied and finally removed with its folder.
TEST(EntryRoute, ThisMachinesTwoRoutesMakeTheSameChanges) {
  for (const auto kind : {RouteKind::Local, RouteKind::Wsl}) {
    SCOPED_TRACE(kind == RouteKind::Local ? "local" : "wsl");
    const test::TempDir dir;
    const std::string root = dir.path().string();
    auto opened = open_entry_route(Route{kind, std::nullopt, {}}, nullptr);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EntryRoute& route = **opened;
    const WorkStop no_stop(PaneTarget{}, nullptr);

    ASSERT_TRUE(route.make_dir(root, "sub dir").has_value());
    // This machine's own route makes exactly one folder; the shell's `mkdir -p` takes it as made.
    EXPECT_EQ(route.make_dir(root, "sub dir").has_value(), kind == RouteKind::Wsl);
    // The quote in the name would end a quoted shell word early, so on the shell route this checks
    // the quoting of both touch and rename.
    ASSERT_TRUE(route.touch(root, "it's").has_value());
    ASSERT_TRUE(route.rename(root, "it's", "renamed").has_value());
    // No owner is given here, so only the mode is asked to change.
    ASSERT_TRUE(route.chmod(root + "/renamed", "0640", std::nullopt).has_value());
    struct stat st {};
    ASSERT_EQ(::stat((dir.path() / "renamed").c_str(), &st), 0);
    // st_mode also holds the file type; the mask leaves the permission and special bits, so
    // 0100640 becomes 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // The flag asks for a folder: `renamed` is found when asked for as a file and not found when
    // asked for as a folder. Answers come back in the order of the questions, which is how a
    // caller matches them up.
    auto found = route.exist({{root + "/renamed", false}, {root + "/it's", false}, {root + "/sub dir", true},
                              {root + "/renamed", true}});
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_EQ(*found, (std::vector<bool>{true, false, true, false}));

    auto listing = route.list(root);
    ASSERT_TRUE(listing.has_value()) << listing.error();
    EXPECT_TRUE(listed(*listing, "renamed"));
    EXPECT_TRUE(listed(*listing, "sub dir"));
    EXPECT_FALSE(listed(*listing, "it's"));

    // The temporary stream is closed at the end of this statement, so all five bytes are in the
    // file before its size is taken.
    std::ofstream(dir.path() / "data") << "hello";
    auto stamp = route.stamp(root + "/data");
    ASSERT_TRUE(stamp.has_value()) << stamp.error();
    ASSERT_TRUE(stamp->has_value());
    EXPECT_EQ((*stamp)->size, 5u);
    // A missing file is a successful answer with an empty stamp. Callers can so tell "not there"
    // from "could not look", which would be an error in the outer result.
    auto gone = route.stamp(root + "/gone");
    ASSERT_TRUE(gone.has_value()) << gone.error();
    EXPECT_FALSE(gone->has_value());

    const auto partial = dir.path() / "copy.partial";
    ASSERT_TRUE(route.fetch(root + "/data", partial).has_value());
    std::stringstream fetched;
    fetched << std::ifstream(partial).rdbuf();
    EXPECT_EQ(fetched.str(), "hello");
    ASSERT_EQ(::stat(partial.c_str(), &st), 0);
    // The fetched copy is open to its owner alone, so content from a restricted source is not
    // exposed to other local users through the copy.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // Planning and pasting are separate steps: the plan works out where each source goes, and the
    // route carries it out. The destination is trimmed before it is passed on.
    const auto plan = plan_paste({root + "/renamed"}, root + "/sub dir");
    ASSERT_TRUE(plan.has_value()) << plan.error();
    ASSERT_TRUE(route.paste(Paste::Copy, *plan, trim_destination(root + "/sub dir"), no_stop).has_value());
    // Both paths must exist afterwards, since a copy leaves its source in place; a move would fail
    // the second check.
    EXPECT_TRUE(fs::exists(dir.path() / "sub dir" / "renamed"));
    EXPECT_TRUE(fs::exists(dir.path() / "renamed"));

    // The folder still holds the pasted file, so this also shows that removal takes the contents
    // along.
    ASSERT_TRUE(route.remove(root + "/sub dir", no_stop).has_value());
    EXPECT_FALSE(fs::exists(dir.path() / "sub dir"));
    EXPECT_FALSE(route.remove(root + "/sub dir", no_stop).has_value()) << "a missing entry is an error";
  }
}

TEST(EntryRoute, AnSftpRouteWithoutTheApplicationsStateFailsEveryStepAndReachesNoHost) {
  const test::TempDir dir;
  const WorkStop no_stop(PaneTarget{}, nullptr);
  // Generic, because the steps return different result types. The ASSERT leaves only this lambda,
  // so the remaining steps are still checked after one fails. Looking for "application's" in the
  // text makes sure the step was refused for the missing state and not, say, because a host name
  // did not resolve.
  const auto expect_refused = [](const auto& result, std::string_view step) {
    ASSERT_FALSE(result.has_value()) << step;
    EXPECT_NE(result.error().find("application's"), std::string::npos) << step << ": " << result.error();
  };
  // Opening succeeds even without the state; the refusal comes from each step. A caller can
  // therefore not take an opened route as a sign that the host can be used.
  auto builtin = open_entry_route(Route{RouteKind::BuiltinSftp, 1, "web"}, nullptr);
  ASSERT_TRUE(builtin.has_value()) << builtin.error();
  auto& b = **builtin;
  expect_refused(b.list("~"), "list");
  expect_refused(b.make_dir("/srv", "x"), "make_dir");
  expect_refused(b.touch("/srv", "x"), "touch");
  expect_refused(b.remove("/srv/x", no_stop), "remove");
  expect_refused(b.rename("/srv", "x", "y"), "rename");
  expect_refused(b.chmod("/srv/x", "0600", "root"), "chmod");
  expect_refused(b.exist({{"/srv/x", false}}), "exist");
  // The plan is written by hand, so the refusal can only come from the paste itself and not from
  // planning.
  expect_refused(b.paste(Paste::Move, {{"/srv/x", "x", "/srv/y/x"}}, "/srv/y", no_stop), "paste");
  expect_refused(b.stamp("/srv/x"), "stamp");
  expect_refused(b.fetch("/srv/x", dir.path() / "x.partial"), "fetch");

  // The external route's connection serves listings, stamps and fetches.
  auto external = open_entry_route(Route{RouteKind::ExternalSftp, 1, "web"}, nullptr);
  ASSERT_TRUE(external.has_value()) << external.error();
  expect_refused((*external)->list("~"), "external list");
  expect_refused((*external)->stamp("/srv/x"), "external stamp");
  expect_refused((*external)->fetch("/srv/x", dir.path() / "x.partial"), "external fetch");
  // Covers both fetches above, which name the same file: a refused fetch must not leave an empty
  // partial file behind.
  EXPECT_FALSE(fs::exists(dir.path() / "x.partial"));
}

}  // namespace
}  // namespace bq::filer
