#include "transfer/partial_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/sys_error.hpp"
#include "connection_backend/sftp/api.hpp"
#include "transfer/new_folders.hpp"
#include "transfer/transfer_paths.hpp"
#include "transfer/written_over.hpp"

namespace bq::transfer {
namespace {

namespace fs = std::filesystem;
using sftp::open_flag::kCreate, sftp::open_flag::kExclusive, sftp::open_flag::kTruncate, sftp::open_flag::kWrite;

std::unexpected<std::string> local_error(int err, const fs::path& path) { return std::unexpected(base::os_error_at(path.string(), err)); }

}  // namespace

mode_t final_local_mode(const sftp::Attrs& remote) {
  const mode_t bits = remote.permissions ? static_cast<mode_t>(*remote.permissions & 0777) : 0666;
  return bits & ~process_umask();
}

std::expected<NewLocalFile, std::string> create_local_partial(const fs::path& target) {
  int err = EEXIST;
  for (int i = 0; i < kPartialNameTries && err == EEXIST; ++i) {
    auto path = partial_path(target);
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd) return NewLocalFile{std::move(path), std::move(fd)};
    err = errno;
  }
  return local_error(err, target);
}

LocalPartialFile::~LocalPartialFile() {
  fd_.reset();
  if (!kept_ && !path_.empty()) ::unlink(path_.c_str());
}

std::expected<void, std::string> LocalPartialFile::create() {
  auto made = create_local_partial(target_);
  if (!made) return std::unexpected(made.error());
  path_ = std::move(made->path);
  fd_ = std::move(made->fd);
  return {};
}

std::expected<void, std::string> LocalPartialFile::finish(mode_t mode, const fs::path& target) {
  if (auto ok = set_written_mode(fd_.get(), target, mode); !ok) return ok;
  if (::fsync(fd_.get()) != 0) return local_error(errno, target);
  if (::close(fd_.release()) != 0) return local_error(errno, target);
  if (::rename(path_.c_str(), target.c_str()) != 0) return local_error(errno, target);
  kept_ = true;
  return {};
}

sftp::SftpResult<RemoteDestination> open_remote_destination(sftp::SftpClient& client, const std::string& target,
                                                            mode_t source_mode) {
  // A folder (or a link to one) at the target is never given up for a file.
  if (auto followed = client.stat(target); followed && followed->is_dir())
    return sftp::sftp_fail(sftp::SftpError::Kind::Protocol, fmt::format("{}: {}", target, base::os_error_text(EISDIR)));
  const auto existing = client.lstat(target);
  // The mode asked for at creation; the server applies its umask, as it does for OpenSSH's sftp.
  sftp::Attrs created;
  created.permissions = static_cast<std::uint32_t>(source_mode & 0777);
  const bool usable = client.extensions().posix_rename && (!existing || !existing->is_link());
  if (usable) {
    std::string part = partial_remote_path(target);
    auto handle = client.open(part, kWrite | kCreate | kExclusive, created);
    // A refused exclusive open of a name that is there is a name taken: never ours to remove.
    for (int i = 1; i < kPartialNameTries && !handle && client.lstat(part); ++i) {
      part = partial_remote_path(target);
      handle = client.open(part, kWrite | kCreate | kExclusive, created);
    }
    if (handle) {
      auto mine = client.fstat(*handle);
      const bool same_owner = !existing || (mine && mine->uid && existing->uid && *mine->uid == *existing->uid);
      if (same_owner) {
        if (existing) keep_remote_attrs(client, *handle, *existing, *mine);
        return RemoteDestination{part, *handle, true};
      }
      client.close_nowait(*handle);
      (void)client.remove(part);
    }
  }
  // Written in place, a file that is there keeps its mode and owner; the mode applies only to a new one.
  auto handle = client.open(target, kWrite | kCreate | kTruncate, created);
  if (!handle) return std::unexpected(handle.error());
  return RemoteDestination{target, *handle, false};
}

sftp::SftpResult<void> finish_remote_destination(sftp::SftpClient& client, const RemoteDestination& dest,
                                                 const std::string& target) {
  // A file renamed over its target is on the server's disk first, so a crash there cannot leave an
  // empty file under the real name.
  sftp::SftpResult<void> result;
  if (dest.partial && client.extensions().fsync) result = client.fsync(dest.handle);
  auto closed = client.close(dest.handle);
  if (result && !closed) result = closed;
  if (result && dest.partial) result = client.posix_rename(dest.path, target);
  return result;
}

}  // namespace bq::transfer
