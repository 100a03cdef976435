#include "support/small_tmpfs.hpp"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace bq::test {

SmallTmpfs::SmallTmpfs(const std::filesystem::path& dir, std::size_t bytes, uid_t uid, gid_t gid) : dir_(dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  if (ec) {
    why_not_ = fmt::format("cannot make {}: {}", dir_.string(), ec.message());
    return;
  }
  const auto options = fmt::format("size={},uid={},gid={},mode=0755", bytes, uid, gid);
  if (::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    why_not_ = fmt::format("cannot mount a tmpfs on {}: {}", dir_.string(), std::error_code(errno, std::generic_category()).message());
    return;
  }
  mounted_ = true;
}

SmallTmpfs::~SmallTmpfs() {
  if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  std::error_code ec;
  std::filesystem::remove(dir_, ec);
}

}  // namespace bq::test
