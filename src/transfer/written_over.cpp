#include "transfer/written_over.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/sys_error.hpp"
#include "platform/unique_fd.hpp"

namespace bq::transfer {
namespace {

std::unexpected<std::string> local_error(int err, const std::filesystem::path& path) {
  return std::unexpected(base::os_error_at(path.string(), err));
}

// Owner first: a change of owner may clear mode bits. `target` names the file in the words.
std::expected<void, std::string> take_attrs(int fd, const struct stat& old, const std::filesystem::path& target) {
  struct stat mine {};
  if (::fstat(fd, &mine) != 0) return local_error(errno, target);
  if (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) {
    // Only a privileged account may give a file away; any account may pass it to a group it is in.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  }
  if (::fchmod(fd, old.st_mode & 0777) != 0) return local_error(errno, target);
  return {};
}

}  // namespace

std::optional<struct stat> replaced_file(const std::filesystem::path& target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return st;
}

std::expected<void, std::string> set_written_mode(int fd, const std::filesystem::path& target, mode_t new_mode) {
  if (const auto old = replaced_file(target)) return take_attrs(fd, *old, target);
  if (::fchmod(fd, new_mode) != 0) return local_error(errno, target);
  return {};
}

std::expected<void, std::string> keep_replaced_attrs(const std::filesystem::path& staged,
                                                     const std::filesystem::path& target) {
  const auto old = replaced_file(target);
  if (!old) return {};
  // O_NONBLOCK: a FIFO in the stage must not wait for a writer; it is no regular file and stays as it is.
  platform::UniqueFd fd(::open(staged.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return errno == ELOOP ? std::expected<void, std::string>{} : local_error(errno, staged);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return local_error(errno, staged);
  if (!S_ISREG(st.st_mode)) return {};
  return take_attrs(fd.get(), *old, target);
}

void keep_remote_attrs(sftp::SftpClient& client, const std::string& handle, const sftp::Attrs& existing) {
  const auto mine = client.fstat(handle);
  keep_remote_attrs(client, handle, existing, mine ? *mine : sftp::Attrs{});
}

void keep_remote_attrs(sftp::SftpClient& client, const std::string& handle, const sftp::Attrs& existing,
                       const sftp::Attrs& mine) {
  if (mine.uid && mine.gid && existing.uid && existing.gid &&
      (*existing.uid != *mine.uid || *existing.gid != *mine.gid)) {
    sftp::Attrs owner;
    owner.uid = *existing.uid;
    owner.gid = *existing.gid;
    if (!client.fsetstat(handle, owner)) {
      // Refused when the account may not give the file away: its group alone, when it is in it.
      owner.uid = *mine.uid;
      (void)client.fsetstat(handle, owner);
    }
  }
  if (existing.permissions) {
    sftp::Attrs mode;
    mode.permissions = *existing.permissions & 0777;
    (void)client.fsetstat(handle, mode);
  }
}

std::string keep_attrs_script(const std::string& to, const std::string& from) {
  return fmt::format(
      "if [ -f {0} ] && [ ! -L {0} ]; then set -f; set -- $(ls -ldn -- {0}); "
      "chown -- \"$3:$4\" {1} 2>/dev/null || chgrp -- \"$4\" {1} 2>/dev/null; "
      "chmod -- \"$(printf '%s\\n' \"$1\" | sed 's/^.\\(...\\)\\(...\\)\\(...\\).*/u=\\1,g=\\2,o=\\3/; s/[st]/x/g; s/[-ST]//g')\" {1} || exit 1; fi; ",
      to, from);
}

}  // namespace bq::transfer
