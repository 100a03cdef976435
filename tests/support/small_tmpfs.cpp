/*
 * Mounts a size-limited tmpfs and uses it to check what a copy leaves behind when space runs out.
 * SmallTmpfs records a failed step in why_not_ instead of throwing, so a caller asks mounted()
 * before it uses the path. FullDiskScratch fills a source and the disk, keeps a tree_of() map of
 * both, and later compares new maps with those.
 */
#include "support/small_tmpfs.hpp"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/filer_scratch.hpp"
#include "support/transfer_trees.hpp"

namespace bq::test {

SmallTmpfs::SmallTmpfs(const std::filesystem::path& dir, std::size_t bytes, uid_t uid, gid_t gid, std::size_t inodes)
    : dir_(dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  if (ec) {
    why_not_ = fmt::format("cannot make {}: {}", dir_.string(), ec.message());
    return;
  }
  auto options = fmt::format("size={},uid={},gid={},mode=0755", bytes, uid, gid);
  if (inodes > 0) options += fmt::format(",nr_inodes={}", inodes);
  if (::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    why_not_ = fmt::format("cannot mount a tmpfs on {}: {}", dir_.string(), std::error_code(errno, std::generic_category()).message());
    return;
  }
  mounted_ = true;
}

SmallTmpfs::~SmallTmpfs() {
  // MNT_DETACH takes the mount out of the tree even while it is in use, so the remove below meets
  // the bare folder again.
  if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  std::error_code ec;
  std::filesystem::remove(dir_, ec);
}

namespace {
struct stat owner_of(const std::filesystem::path& dir) {
  // Zeroed first: when stat fails, the owner reads as uid 0 and gid 0.
  struct stat st {};
  ::stat(dir.c_str(), &st);
  return st;
}
}  // namespace

FullDiskScratch::FullDiskScratch(const std::filesystem::path& dir, std::size_t bytes, const Fill& fill)
    : src_(dir / "src"), disk_(dir / "disk", bytes, owner_of(dir).st_uid, owner_of(dir).st_gid) {
  if (!disk_.mounted()) return;
  std::filesystem::create_directories(src_);
  fill(src_, disk_.path());
  const auto owner = owner_of(dir);
  chown_tree(src_, owner.st_uid, owner.st_gid);
  chown_tree(disk_.path(), owner.st_uid, owner.st_gid);
  sources_ = tree_of(src_);
  // Taken after `fill`, so what it put on the disk counts as old.
  before_ = tree_of(disk_.path());
}

void FullDiskScratch::expect_old_or_whole() const {
  const auto after = tree_of(disk_.path());
  for (const auto& [path, was] : before_) EXPECT_TRUE(after.contains(path)) << "lost: " << path;
  for (const auto& [path, now] : after) {
    SCOPED_TRACE(path);
    EXPECT_EQ(std::filesystem::path(path).filename().string().find(".brisquel-"), std::string::npos) << "a partial copy is left";
    // If the source entry has 20 bytes and the old one had 10, a result of 12 bytes matches
    // neither and fails.
    const bool as_before = before_.contains(path) && before_.at(path) == now;
    const bool whole_copy = sources_.contains(path) && sources_.at(path) == now;
    EXPECT_TRUE(as_before || whole_copy) << "neither the old entry nor a whole copy: " << now.size() << " bytes";
  }
  EXPECT_EQ(tree_of(src_), sources_) << "the source is untouched";
}

}  // namespace bq::test
