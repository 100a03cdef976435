/*
 * Tells by lstat and stat which local links lead nowhere, and searches a folder tree for links
 * that scp cannot copy.
 */
#include "transfer/dangling_links.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace bq::transfer {

namespace fs = std::filesystem;

bool is_dangling_link(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  if (::stat(path.c_str(), &st) == 0) return false;
  // Other errors, such as EACCES on the way, leave it unknown whether the target exists, so the
  // link does not count as dangling.
  return errno == ENOENT || errno == ENOTDIR || errno == ELOOP;
}

bool holds_link_scp_fails_on(const fs::path& dir) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (!it->is_symlink(kind)) continue;
    if (is_dangling_link(it->path()) || fs::is_directory(it->path(), kind)) return true;
  }
  return false;
}

}  // namespace bq::transfer
