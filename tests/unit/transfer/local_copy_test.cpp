// Local copies in temporary folders: merging, overwriting, the error texts, a file never copied
// onto itself, links inside a tree made again as links, and a copy that fails midway leaving the old
// target whole.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/test_env.hpp"
#include "support/test_files.hpp"
#include "transfer/local_copy.hpp"

namespace bq::transfer {
namespace {

namespace fs = std::filesystem;
using test::read_file;

void write_file(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

// No partial file is left anywhere below `dir`.
bool no_partials(const fs::path& dir) {
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().filename().string().starts_with(".brisquel-part-")) return false;
  return true;
}

class LocalCopy : public ::testing::Test {
protected:
  fs::path src(std::string_view rel = "") const { return dir_.path() / "src" / rel; }
  fs::path dst(std::string_view rel = "") const { return dir_.path() / "dst" / rel; }
  test::TempDir dir_;
};

TEST_F(LocalCopy, CopyDirIntoCreatesAMissingTargetOrMergesIntoAnExistingOne) {
  write_file(src("same.txt"), "new");
  write_file(src("sub/deep.txt"), "deep");
  fs::create_directories(src("empty"));

  ASSERT_TRUE(copy_dir_into(src().string(), (dir_.path() / "fresh").string()));
  EXPECT_EQ(read_file(dir_.path() / "fresh" / "sub" / "deep.txt"), "deep");
  EXPECT_TRUE(fs::is_directory(dir_.path() / "fresh" / "empty"));

  write_file(dst("old.txt"), "old");
  write_file(dst("same.txt"), "old contents, longer than the new");
  write_file(dst("sub/kept.txt"), "kept");
  ASSERT_TRUE(copy_dir_into(src().string(), dst().string()));
  EXPECT_EQ(read_file(dst("old.txt")), "old");
  EXPECT_EQ(read_file(dst("same.txt")), "new");
  EXPECT_EQ(read_file(dst("sub/kept.txt")), "kept");
  EXPECT_EQ(read_file(dst("sub/deep.txt")), "deep");
  EXPECT_FALSE(fs::exists(dst("src")));  // the source folder's own name is not added
  EXPECT_TRUE(no_partials(dir_.path()));
}

TEST_F(LocalCopy, ErrorTextsOfTheCopies) {
  const std::string missing = (dir_.path() / "nowhere").string();
  fs::create_directories(dst());

  auto into_existing = copy_dir_into(missing, dst().string());
  ASSERT_FALSE(into_existing);
  EXPECT_EQ(into_existing.error(), "Failed to read local directory: No such file or directory (os error 2)");

  auto into_missing = copy_dir_into(missing, dst("new").string());
  ASSERT_FALSE(into_missing);
  EXPECT_EQ(into_missing.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(dst("new")));  // no folder is made for a source that is not there

  write_file(src("a.txt"), "a");
  auto no_parent = local_copy_file(src("a.txt").string(), dst("no/such/dir/a.txt").string());
  ASSERT_FALSE(no_parent);
  EXPECT_EQ(no_parent.error(), dst("no/such/dir/a.txt").string() + ": No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(dst("no")));  // no folder is made for a single file
}

TEST_F(LocalCopy, LocalCopyFileReplacesTheTargetAndExpandsTilde) {
  write_file(src("a.txt"), "fresh");
  write_file(dst("a.txt"), "stale and longer");
  ::chmod(src("a.txt").c_str(), 0640);
  ::chmod(dst("a.txt").c_str(), 0600);
  ASSERT_TRUE(local_copy_file(src("a.txt").string(), dst("a.txt").string()));
  EXPECT_EQ(read_file(dst("a.txt")), "fresh");
  // The file written over keeps its own mode; a new one gets the source's.
  EXPECT_EQ(fs::status(dst("a.txt")).permissions(), fs::perms(0600));
  ASSERT_TRUE(local_copy_file(src("a.txt").string(), dst("b.txt").string()));
  EXPECT_EQ(fs::status(dst("b.txt")).permissions(), fs::perms(0640));

  const fs::path home = std::getenv("HOME");
  write_file(home / "tilde-source.txt", "from home");
  ASSERT_TRUE(local_copy_file("~/tilde-source.txt", "~/tilde-target.txt"));
  EXPECT_EQ(read_file(home / "tilde-target.txt"), "from home");
  EXPECT_TRUE(no_partials(dir_.path()));
}

TEST_F(LocalCopy, AFileIsNeverCopiedOntoItself) {
  write_file(src("a.txt"), "precious");
  fs::create_directories(dst());
  fs::create_hard_link(src("a.txt"), dst("hard.txt"));
  fs::create_symlink(src("a.txt"), dst("link.txt"));
  for (const auto& target : {src("a.txt"), dst("hard.txt"), dst("link.txt"), src() / "." / "a.txt"}) {
    auto r = local_copy_file(src("a.txt").string(), target.string());
    ASSERT_FALSE(r) << target;
    EXPECT_NE(r.error().find("same file"), std::string::npos) << r.error();
    EXPECT_EQ(read_file(src("a.txt")), "precious");
  }
  // Pasting a folder into itself meets its own files: they are refused, not emptied.
  EXPECT_FALSE(copy_dir_into(src().string(), src().string()));
  EXPECT_EQ(read_file(src("a.txt")), "precious");
  EXPECT_TRUE(no_partials(dir_.path()));
}

TEST_F(LocalCopy, LinksInsideATreeAreMadeAgainAsLinks) {
  write_file(src("file.txt"), "f");
  write_file(src("dir/inner.txt"), "i");
  fs::create_symlink("file.txt", src("file-link"));
  fs::create_symlink("dir", src("dir-link"));
  fs::create_symlink("..", src("dir/up"));  // following it would copy the tree into itself forever
  fs::create_symlink("gone", src("dangling"));
  write_file(dst("file-link"), "a plain file in the way");

  ASSERT_TRUE(copy_dir_into(src().string(), dst().string()));
  for (const auto& [link, points_to] : {std::pair{"file-link", "file.txt"}, {"dir-link", "dir"}, {"dir/up", ".."},
                                        {"dangling", "gone"}}) {
    ASSERT_TRUE(fs::is_symlink(dst(link))) << link;
    EXPECT_EQ(fs::read_symlink(dst(link)), points_to) << link;
  }
  EXPECT_EQ(read_file(dst("dir/inner.txt")), "i");
  EXPECT_TRUE(no_partials(dir_.path()));
}

TEST_F(LocalCopy, ASpecialFileIsRefusedInsteadOfWaitedOn) {
  write_file(src("a.txt"), "a");
  ASSERT_EQ(::mkfifo(src("pipe").c_str(), 0600), 0);
  auto r = copy_dir_recursive(src(), dst());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("Not a regular file"), std::string::npos) << r.error();
}

TEST_F(LocalCopy, ItemsKeepTheirPlaceBelowTheBase) {
  write_file(src("a.txt"), "a");
  write_file(src("tree/b.txt"), "b");
  write_file(dir_.path() / "other" / "c.txt", "c");
  const std::string save = dst().string();

  ASSERT_TRUE(local_copy_items_relative({src("a.txt").string(), src("tree").string()}, save, src().string()));
  EXPECT_EQ(read_file(dst("a.txt")), "a");
  EXPECT_EQ(read_file(dst("tree/b.txt")), "b");

  write_file(src("deeper/d/e.txt"), "e");
  ASSERT_TRUE(local_copy_items_relative({src("deeper/d/e.txt").string()}, save, (src().string() + "/")));
  EXPECT_EQ(read_file(dst("deeper/d/e.txt")), "e");  // missing parents made

  write_file(src("first.txt"), "1");
  auto r = local_copy_items_relative({src("first.txt").string(), (dir_.path() / "other" / "c.txt").string()}, save,
                                     src().string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "strip_prefix failed: prefix not found");
  EXPECT_EQ(read_file(dst("first.txt")), "1");  // the item before the error stays copied
  EXPECT_FALSE(fs::exists(dst("c.txt")));
  // A base that only shares the text, not whole components, is no prefix.
  EXPECT_FALSE(local_copy_items_relative({(dir_.path() / "srcx" / "a").string()}, save, src().string()));
}

// A copy cut short by the file-size limit: the old target stays as it was and no partial is left.
TEST_F(LocalCopy, ACopyThatFailsMidwayLeavesTheOldTargetWhole) {
  write_file(src("big.bin"), std::string(256 * 1024, 'x'));
  write_file(src("tree/big.bin"), std::string(256 * 1024, 'y'));
  write_file(dst("big.bin"), "old target");
  write_file(dst("tree/big.bin"), "old tree target");

  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);  // past the limit a write fails with EFBIG
  rlimit low = old;
  low.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
  const auto file = local_copy_file(src("big.bin").string(), dst("big.bin").string());
  const auto tree = copy_dir_into(src("tree").string(), dst("tree").string());
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), "File too large (os error 27)");
  ASSERT_FALSE(tree);
  EXPECT_EQ(read_file(dst("big.bin")), "old target");
  EXPECT_EQ(read_file(dst("tree/big.bin")), "old tree target");
  EXPECT_TRUE(no_partials(dir_.path()));
}

}  // namespace
}  // namespace bq::transfer
