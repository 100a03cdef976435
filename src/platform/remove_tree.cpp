/*
 * Removes a file, a link or a whole directory tree, working from open directory descriptors and
 * single names instead of full paths. The parent is opened first, then each directory is emptied
 * before it is removed. Failures come back as errno values, and the first one stops the work: what
 * was removed until then stays removed.
 */
#include "platform/remove_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/unique_fd.hpp"

namespace bq::platform {
namespace {

// Empties the directory open as `dir` (which this function owns), depth first. The names are read in
// full before anything is removed, so the removals cannot disturb the reading.
std::expected<void, int> empty_directory(UniqueFd dir) {
  const int fd = dir.get();
  // closedir also closes the descriptor its stream was given, so the stream gets a duplicate and
  // `fd` stays usable for the removals below.
  DIR* stream = ::fdopendir(::dup(fd));
  if (stream == nullptr) return std::unexpected(errno);
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure; only errno tells them apart, so it starts
  // at 0.
  errno = 0;
  while (const dirent* e = ::readdir(stream)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  const int read_error = errno;
  ::closedir(stream);
  if (read_error != 0) return std::unexpected(read_error);
  for (const auto& name : names) {
    struct stat st {};
    // The entry itself is looked at: a link to a directory is unlinked as a link, and its target
    // stays untouched.
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // gone meanwhile
      return std::unexpected(errno);
    }
    if (S_ISDIR(st.st_mode)) {
      // If the name became a link or a file since the stat, this open fails instead of leading out
      // of the tree.
      UniqueFd child(::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!child) return std::unexpected(errno);
      // Each level keeps its own descriptor open while it descends, so a deep tree holds one per
      // level.
      if (auto ok = empty_directory(std::move(child)); !ok) return ok;
      if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) return std::unexpected(errno);
    } else if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) {
      return std::unexpected(errno);
    }
  }
  return {};
}

}  // namespace

std::expected<void, int> remove_entry(const std::string& path) {
  std::string parent = ".";
  std::string name = path;
  if (const auto slash = path.rfind('/'); slash != std::string::npos) {
    // "/a" splits into "/" and "a", "x/y" into "x" and "y", and a bare "a" keeps "." as its
    // parent. A trailing slash leaves an empty name, refused below with EINVAL.
    parent = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
  if (name.empty() || name == "." || name == "..") return std::unexpected(EINVAL);
  UniqueFd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return std::unexpected(errno);
  struct stat st {};
  // A missing entry is an error here (ENOENT), while inside the tree one that vanished is skipped.
  if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(dir.get(), name.c_str(), 0) != 0) return std::unexpected(errno);
    return {};
  }
  UniqueFd top(::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!top) return std::unexpected(errno);
  if (auto ok = empty_directory(std::move(top)); !ok) return ok;
  if (::unlinkat(dir.get(), name.c_str(), AT_REMOVEDIR) != 0) return std::unexpected(errno);
  return {};
}

}  // namespace bq::platform
