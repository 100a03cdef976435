#include "transfer/written_over.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "base/one_line.hpp"
#include "base/sys_error.hpp"
#include "platform/unique_fd.hpp"

namespace bq::transfer {
namespace {

namespace fs = std::filesystem;

std::unexpected<std::string> at(const fs::path& path, int err) {
  return std::unexpected(base::os_error_at(path.string(), err));
}

// File capabilities, like setuid, belong to the old content, never to new content.
constexpr std::string_view kCapabilities = "security.capability";

// The names of the extended attributes (an ACL is one) of the file behind `fd`; none when the
// filesystem has none.
std::expected<std::vector<std::string>, int> xattr_names(int fd) {
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0 && errno == ENOTSUP) return std::vector<std::string>{};
    if (size < 0) return std::unexpected(errno);
    std::string buf(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::flistxattr(fd, buf.data(), buf.size());
    if (got < 0 && errno == ERANGE) continue;  // grew meanwhile
    if (got < 0) return std::unexpected(errno);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < static_cast<std::size_t>(got);) {
      const auto end = buf.find('\0', i);
      names.emplace_back(buf.substr(i, end - i));
      i = end + 1;
    }
    return names;
  }
}

std::expected<std::string, int> xattr_value(int fd, const std::string& name) {
  for (;;) {
    const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return std::unexpected(errno);
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return std::unexpected(errno);
    value.resize(static_cast<std::size_t>(got));
    return value;
  }
}

// Gives `mine` the extended attributes of `old` and none other; false where any is refused.
bool take_xattrs(int mine, int old) {
  const auto theirs = xattr_names(old);
  const auto ours = xattr_names(mine);
  if (!theirs || !ours) return false;
  for (const auto& name : *ours) {
    if (std::ranges::find(*theirs, name) == theirs->end() && ::fremovexattr(mine, name.c_str()) != 0) return false;
  }
  for (const auto& name : *theirs) {
    if (name == kCapabilities) continue;
    const auto value = xattr_value(old, name);
    if (!value || ::fsetxattr(mine, name.c_str(), value->data(), value->size(), 0) != 0) return false;
  }
  return true;
}

// Makes `mine` what `old` is in every trait a rename would otherwise change; false where this
// account may not, or where no new file can be that file (one of several names, another disk).
bool becomes_same_file(int mine, int old, const struct stat& was) {
  struct stat st {};
  if (::fstat(mine, &st) != 0 || st.st_dev != was.st_dev || was.st_nlink != 1) return false;
  // Owner first: a change of owner may clear mode bits. Only a privileged account may give a file away.
  if ((st.st_uid != was.st_uid || st.st_gid != was.st_gid) && ::fchown(mine, was.st_uid, was.st_gid) != 0) return false;
  if (::fchmod(mine, was.st_mode & 0777) != 0) return false;
  // An ACL last: its mask stands in the group bits, which the old file's mode holds already.
  return take_xattrs(mine, old);
}

// `length` bytes from `offset` of `from` to the same offset of `to`.
std::expected<void, int> copy_range(int from, int to, off_t offset, off_t length) {
  off_t in = offset, out = offset;
  const off_t end = offset + length;
  while (in < end) {
    const ssize_t n = ::copy_file_range(from, &in, to, &out, static_cast<std::size_t>(end - in), 0);
    if (n > 0) continue;
    if (n == 0) return std::unexpected(EIO);  // the new content ended before its length
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return std::unexpected(errno);
    break;
  }
  std::array<char, 1 << 16> buf;
  while (in < end) {
    const ssize_t n = ::pread(from, buf.data(), std::min<std::size_t>(buf.size(), static_cast<std::size_t>(end - in)), in);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(n == 0 ? EIO : errno);
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::pwrite(to, buf.data() + done, static_cast<std::size_t>(n - done), in + done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return std::unexpected(errno);
      done += w;
    }
    in += n;
  }
  return {};
}

// Fills the regular file `target` (`was`, open as `out`) from `staged`: grows it first and puts its
// old length back when that fails, then overwrites the old bytes.
std::expected<void, std::string> fill_in_place(const fs::path& staged, const fs::path& target, const struct stat& was) {
  platform::UniqueFd in(::open(staged.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in) return at(staged, errno);
  platform::UniqueFd out(::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!out) return at(target, errno);
  struct stat src {}, now {};
  if (::fstat(in.get(), &src) != 0) return at(staged, errno);
  if (::fstat(out.get(), &now) != 0) return at(target, errno);
  // Another file put there since it was looked at is not written into.
  if (now.st_dev != was.st_dev || now.st_ino != was.st_ino) return at(target, EBUSY);
  const off_t old_size = now.st_size, new_size = src.st_size;
  if (new_size > old_size) {
    auto grown = copy_range(in.get(), out.get(), old_size, new_size - old_size);
    if (grown && ::fsync(out.get()) != 0) grown = std::unexpected(errno);
    if (!grown) {
      (void)::ftruncate(out.get(), old_size);
      return at(target, grown.error());
    }
  }
  auto written = copy_range(in.get(), out.get(), 0, std::min(old_size, new_size));
  if (written && new_size < old_size && ::ftruncate(out.get(), new_size) != 0) written = std::unexpected(errno);
  if (written && ::fsync(out.get()) != 0) written = std::unexpected(errno);
  if (!written) {
    return std::unexpected(
        fmt::format("{}; the file was written over only in part", base::os_error_at(target.string(), written.error())));
  }
  // Root's writes keep setuid and setgid, which belong to the old content.
  if ((now.st_mode & 07000) != 0) (void)::fchmod(out.get(), now.st_mode & 0777);
  ::unlink(staged.c_str());
  return {};
}

std::expected<void, std::string> rename_into_place(int fd, const fs::path& staged, const fs::path& target) {
  if (fd >= 0 && ::fsync(fd) != 0) return at(staged, errno);
  if (::rename(staged.c_str(), target.c_str()) != 0) return at(target, errno);
  return {};
}

}  // namespace

std::expected<fs::path, std::string> written_over_path(const fs::path& target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return target;
    return at(target, errno);
  }
  fs::path real = target;
  if (S_ISLNK(st.st_mode)) {
    char* resolved = ::realpath(target.c_str(), nullptr);
    if (!resolved && errno == ENOENT) {
      return std::unexpected(
          fmt::format("{}: {}", base::one_line(target.string()), kLinkNamesNothing));
    }
    if (!resolved) return at(target, errno);
    real = resolved;
    ::free(resolved);
    if (::stat(real.c_str(), &st) != 0) return at(target, errno);
  }
  if (S_ISREG(st.st_mode) && ::faccessat(AT_FDCWD, real.c_str(), W_OK, AT_EACCESS) != 0) return at(real, errno);
  return real;
}

std::expected<void, std::string> put_over(int fd, const fs::path& staged, const fs::path& target,
                                          std::optional<mode_t> new_mode) {
  struct stat was {};
  if (::lstat(target.c_str(), &was) != 0) {
    if (errno != ENOENT) return at(target, errno);
    if (new_mode && ::fchmod(fd, *new_mode) != 0) return at(staged, errno);
    return rename_into_place(fd, staged, target);
  }
  if (!S_ISREG(was.st_mode)) return rename_into_place(fd, staged, target);
  // O_NONBLOCK: a FIFO put there meanwhile must not wait for a writer; it is no regular file.
  platform::UniqueFd old(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat now {};
  const bool same = old && ::fstat(old.get(), &now) == 0 && now.st_ino == was.st_ino && now.st_dev == was.st_dev &&
                    becomes_same_file(fd, old.get(), now);
  if (same) return rename_into_place(fd, staged, target);
  return fill_in_place(staged, target, old ? now : was);
}

std::expected<void, std::string> put_over(const fs::path& staged, const fs::path& target) {
  platform::UniqueFd fd(::open(staged.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return rename_into_place(-1, staged, target);
  return put_over(fd.get(), staged, target);
}

}  // namespace bq::transfer
