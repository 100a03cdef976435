#pragma once
// A small tmpfs mounted on a fresh folder for as long as the object lives: a disk that fills up after
// a known number of bytes, for the cases where a copy runs out of space. Mounting needs root (as
// here and in CI); `mounted()` is false otherwise and the test skips.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace bq::test {

class SmallTmpfs {
public:
  // Mounts `bytes` of tmpfs on `dir` (made when missing), its root owned by `uid`:`gid`, mode 0755.
  SmallTmpfs(const std::filesystem::path& dir, std::size_t bytes, uid_t uid, gid_t gid);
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

}  // namespace bq::test
