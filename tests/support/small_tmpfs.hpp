#pragma once
// A small tmpfs mounted on a fresh folder for as long as the object lives: a disk that fills up after
// a known number of bytes, for the cases where a copy runs out of space. Mounting needs root (as
// here and in CI); `mounted()` is false otherwise and the test skips.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace bq::test {

class SmallTmpfs {
public:
  // Mounts `bytes` of tmpfs on `dir` (made when missing), its root owned by `uid`:`gid`, mode 0755;
  // with `inodes`, a disk of that many entries at most (its root is one).
  SmallTmpfs(const std::filesystem::path& dir, std::size_t bytes, uid_t uid, gid_t gid, std::size_t inodes = 0);
  ~SmallTmpfs();  // unmounts (lazily, so a child still inside cannot keep it) and removes the folder
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  // Why it is not mounted.
  const std::string& why_not() const { return why_not_; }
  const std::filesystem::path& path() const { return dir_; }

private:
  std::filesystem::path dir_;
  bool mounted_ = false;
  std::string why_not_;
};

// A scratch for a copy that runs out of space: "src" on the ordinary disk and "disk", a small tmpfs,
// both filled by `fill` and then owned like `dir` (the server's login user, in a test sshd's work
// folder), with what both held at the start.
class FullDiskScratch {
public:
  using Fill = std::function<void(const std::filesystem::path& src, const std::filesystem::path& disk)>;
  FullDiskScratch(const std::filesystem::path& dir, std::size_t bytes, const Fill& fill);

  bool mounted() const { return disk_.mounted(); }
  const std::string& why_not() const { return disk_.why_not(); }
  std::filesystem::path src() const { return src_; }
  std::filesystem::path disk() const { return disk_.path(); }
  // tree_of() the source at the start.
  const std::map<std::string, std::string>& sources() const { return sources_; }

  // After a copy into the disk failed for want of space: every entry the disk held at the start is
  // still there, every entry it holds now is either as it was or a whole copy of the source entry of
  // the same relative path, never a shortened one, none is a hidden partial (".brisquel-…"), and the
  // source is untouched.
  void expect_old_or_whole() const;

private:
  std::filesystem::path src_;
  SmallTmpfs disk_;
  std::map<std::string, std::string> sources_, before_;
};

}  // namespace bq::test
