/*
 * Builds small trees in a temporary folder, removes them through remove_entry, and checks that
 * links are removed without being followed, that refusals carry the right errno, and that deep
 * nesting is no obstacle.
 */
#include <cerrno>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/remove_tree.hpp"
#include "support/test_env.hpp"

namespace bq::platform {
namespace {

namespace fs = std::filesystem;

TEST(RemoveTree, RemovesTheTreeAndNothingALinkPointsTo) {
  test::TempDir dir;
  const auto outside = dir.path() / "outside";
  fs::create_directories(outside / "deep");
  std::ofstream(outside / "deep" / "keep") << "keep";
  const auto tree = dir.path() / "tree";
  fs::create_directories(tree / "a" / "b" / "c");
  std::ofstream(tree / "a" / "b" / "c" / "f") << "x";
  fs::create_directory_symlink(outside, tree / "a" / "to outside");
  fs::create_symlink(outside / "deep" / "keep", tree / "a" / "b" / "to keep");
  // A link with no target must not stop the removal.
  fs::create_symlink("nowhere", tree / "dangling");

  ASSERT_TRUE(remove_entry(tree.string()).has_value());
  // symlink_status looks at the entry itself, so a leftover link would be seen even if its target
  // were gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_TRUE(fs::exists(outside / "deep" / "keep"));

  // A link given as the entry itself goes, not what it points to.
  fs::create_directory_symlink(outside, dir.path() / "link");
  ASSERT_TRUE(remove_entry((dir.path() / "link").string()).has_value());
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "link")));
  EXPECT_TRUE(fs::exists(outside / "deep" / "keep"));
}

TEST(RemoveTree, ErrorsNameTheCause) {
  test::TempDir dir;
  EXPECT_EQ(remove_entry((dir.path() / "missing").string()), std::unexpected(ENOENT));
  // Paths ending in a dot, two dots or a slash name no entry of their own and are refused with
  // EINVAL; the folder must still exist afterwards.
  EXPECT_EQ(remove_entry((dir.path() / ".").string()), std::unexpected(EINVAL));
  EXPECT_EQ(remove_entry((dir.path() / "..").string()), std::unexpected(EINVAL));
  EXPECT_EQ(remove_entry(dir.path().string() + "/"), std::unexpected(EINVAL));
  EXPECT_TRUE(fs::exists(dir.path()));
}

TEST(RemoveTree, ADeepTreeGoesWhole) {
  test::TempDir dir;
  auto p = dir.path() / "top";
  // Nests 200 folders below top, with one file at the bottom.
  for (int i = 0; i < 200; ++i) p /= "d";
  fs::create_directories(p);
  std::ofstream(p / "f") << "x";
  ASSERT_TRUE(remove_entry((dir.path() / "top").string()).has_value());
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace bq::platform
