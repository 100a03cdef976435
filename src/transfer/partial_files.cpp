#include "transfer/partial_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/sys_error.hpp"
#include "base/try.hpp"
#include "connection_backend/sftp/api.hpp"
#include "transfer/new_folders.hpp"
#include "transfer/transfer_paths.hpp"
#include "transfer/written_over.hpp"

namespace bq::transfer {
namespace {

namespace fs = std::filesystem;
constexpr auto kNoSuchFile = static_cast<std::uint32_t>(sftp::StatusCode::NoSuchFile);
constexpr auto kPermissionDenied = static_cast<std::uint32_t>(sftp::StatusCode::PermissionDenied);
using sftp::open_flag::kCreate, sftp::open_flag::kExclusive, sftp::open_flag::kTruncate, sftp::open_flag::kWrite;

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
  return std::unexpected(base::os_error_at(target.string(), err));
}

LocalPartialFile::~LocalPartialFile() {
  fd_.reset();
  if (!kept_ && !path_.empty()) ::unlink(path_.c_str());
}

std::expected<void, std::string> LocalPartialFile::create() {
  target_ = BQ_TRY(written_over_path(target_));
  auto made = create_local_partial(target_);
  if (!made) return std::unexpected(made.error());
  path_ = std::move(made->path);
  fd_ = std::move(made->fd);
  return {};
}

std::expected<void, std::string> LocalPartialFile::finish(mode_t mode) {
  if (auto ok = put_over(fd_.get(), path_, target_, mode); !ok) return ok;
  kept_ = true;
  return {};
}

namespace {

// A fresh partial file beside `target`, made with CREAT|EXCL; another name is tried while one is taken.
sftp::SftpResult<RemoteDestination> open_partial(sftp::SftpClient& client, const std::string& target, std::uint32_t flags,
                                                 const sftp::Attrs& created) {
  std::string part = partial_remote_path(target);
  auto handle = client.open(part, flags | kWrite | kCreate | kExclusive, created);
  // A refused exclusive open of a name that is there is a name taken: never ours to remove.
  for (int i = 1; i < kPartialNameTries && !handle && client.lstat(part); ++i) {
    part = partial_remote_path(target);
    handle = client.open(part, flags | kWrite | kCreate | kExclusive, created);
  }
  if (!handle) return std::unexpected(handle.error());
  return RemoteDestination{part, *handle, true};
}

}  // namespace

sftp::SftpResult<RemoteDestination> open_remote_destination(sftp::SftpClient& client, const std::string& target,
                                                            mode_t source_mode) {
  // A folder (or a link to one) at the target is never given up for a file.
  auto followed = client.stat(target);
  if (followed && followed->is_dir())
    return sftp::sftp_fail(sftp::SftpError::Kind::Protocol, fmt::format("{}: {}", target, base::os_error_text(EISDIR)));
  const auto existing = client.lstat(target);
  if (existing && existing->is_link() && !followed && followed.error().is_status(kNoSuchFile)) {
    return sftp::sftp_fail(sftp::SftpError::Kind::Protocol, fmt::format("{}: {}", target, kLinkNamesNothing));
  }
  // A device, a FIFO or a socket there (or named by a link there) is no file to fill.
  if (followed && followed->permissions && !followed->is_regular())
    return sftp::sftp_fail(sftp::SftpError::Kind::Protocol, fmt::format("{}: {}", target, kNotARegularFile));
  // The mode asked for at creation; the server applies its umask, as it does for OpenSSH's sftp.
  sftp::Attrs created;
  created.permissions = static_cast<std::uint32_t>(source_mode & 0777);
  if (followed) {
    auto over = client.open(target, kWrite);
    if (!over) return std::unexpected(over.error());
    auto dest = open_partial(client, target, sftp::open_flag::kRead, created);
    if (dest) {
      dest->over = *over;
      return dest;
    }
    // Refused a new file beside it for want of room: the old file is kept, nothing written.
    if (!dest.error().is_status(kPermissionDenied)) {
      client.close_nowait(*over);
      auto e = dest.error();
      e.path = target;
      return sftp::sftp_fail(sftp::SftpError::Kind::Protocol, fmt::format("{}; {}", e.text(), kOldFileKept));
    }
    // A folder this account may not write: in place, as sftp writes.
    sftp::Attrs empty;
    empty.size = 0;
    if (auto cut = client.fsetstat(*over, empty); !cut) {
      client.close_nowait(*over);
      return std::unexpected(cut.error());
    }
    return RemoteDestination{target, *over, false};
  }
  if (client.extensions().posix_rename) {
    if (auto dest = open_partial(client, target, 0, created)) return dest;
  }
  auto handle = client.open(target, kWrite | kCreate | kTruncate, created);
  if (!handle) return std::unexpected(handle.error());
  return RemoteDestination{target, *handle, false};
}

sftp::SftpResult<void> finish_remote_destination(sftp::SftpClient& client, const RemoteDestination& dest,
                                                 const std::string& target, std::uint64_t written,
                                                 const std::function<void()>& before_change, bool& in_part) {
  if (!dest.over.empty()) {
    auto result = sftp::overwrite_in_place(client, {dest.handle, dest.over, written, before_change, &in_part});
    auto closed = client.close(dest.over);
    if (result && !closed) result = closed;
    client.close_nowait(dest.handle);
    return result;
  }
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
