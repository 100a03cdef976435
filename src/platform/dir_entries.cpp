/*
 * Lists a directory and looks up each child's metadata in the same pass, through the descriptor
 * being enumerated. A failure before the enumeration starts is returned as a DirOpenFailure. After
 * that, errors travel inside the result: a failed lookup marks its child, and a failed enumeration
 * keeps the children read so far.
 */
#include "platform/dir_entries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/unique_with.hpp"

namespace bq::platform {
namespace {

ListedKind listed_kind(unsigned char type) {
  switch (type) {
    case DT_UNKNOWN: return ListedKind::Unknown;
    case DT_DIR: return ListedKind::Directory;
    case DT_LNK: return ListedKind::Link;
    default: return ListedKind::Other;
  }
}

// Fills in the child's metadata, or only its error when the lookup fails; the caller lists the
// child either way.
void examine(int dir_fd, DirChild& child) {
  struct statx sx{};
  if (::statx(dir_fd, child.name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    child.error = errno;
    return;
  }
  child.have_metadata = true;
  child.mode = sx.stx_mode;
  child.uid = sx.stx_uid;
  child.gid = sx.stx_gid;
  child.size = sx.stx_size;
  child.modified = sx.stx_mtime.tv_sec;
  // The mask says which fields the file system really supplied; without a birth time, born stays
  // empty.
  if ((sx.stx_mask & STATX_BTIME) != 0) child.born = sx.stx_btime.tv_sec;
  child.is_link = S_ISLNK(sx.stx_mode);
  if (child.is_link) {
    struct stat target{};
    // Flags of 0 follow the link, unlike the statx above; a dangling link fails here and counts as
    // no directory.
    child.target_is_dir = ::fstatat(dir_fd, child.name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode);
  }
}

}  // namespace

std::expected<DirRead, DirOpenFailure> read_directory(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    // Only a path that is not there is "missing": one we may not look at is a different answer.
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return std::unexpected(DirOpenFailure{true, 0});
    return std::unexpected(DirOpenFailure{false, err});
  }
  if (!S_ISDIR(st.st_mode)) return std::unexpected(DirOpenFailure{true, 0});
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(DirOpenFailure{false, errno});
  base::UniqueWith<DIR, ::closedir> dir(::fdopendir(fd));
  if (!dir) {
    // A failed fdopendir leaves the descriptor with us, so it is closed here; after a success
    // closedir closes it. The error is saved first, since close may change errno.
    const int err = errno;
    ::close(fd);
    return std::unexpected(DirOpenFailure{false, err});
  }
  DirRead read;
  for (;;) {
    // A null from readdir means either the end or an error, and only errno tells them apart. It is
    // cleared on each round because the previous child's lookup may have set it.
    errno = 0;
    const dirent* d = ::readdir(dir.get());
    if (d == nullptr) {
      if (errno != 0) read.read_error = errno;
      break;
    }
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    DirChild child;
    child.name = d->d_name;
    child.listed = listed_kind(d->d_type);
    examine(::dirfd(dir.get()), child);
    read.children.push_back(std::move(child));
  }
  return read;
}

}  // namespace bq::platform
