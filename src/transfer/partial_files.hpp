#pragma once
// Whole files only under their real names, on both sides of a transfer. A download is written to a
// partial file beside its target and renamed over it when complete; an upload likewise on the server
// when it can rename atomically and the target is ours, else in place.
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "connection_backend/sftp/api.hpp"
#include "platform/unique_fd.hpp"

namespace bq::transfer {

// The mode a downloaded file gets: the remote file's permission bits under this process's umask (a
// script stays runnable), 0666 under the umask when the server sends none; never setuid, setgid or
// sticky, whatever the server says.
mode_t final_local_mode(const sftp::Attrs& remote);

// A new empty file beside `target` under a fresh partial name: made exclusively, 0600, never through
// a link; a name that is taken is left alone and another one tried.
struct NewLocalFile {
  std::filesystem::path path;
  platform::UniqueFd fd;
};
[[nodiscard]] std::expected<NewLocalFile, std::string> create_local_partial(const std::filesystem::path& target);

// The local partial file of a download to `target`: removed on every way out but its placing, and
// only when this transfer made it. A link at `target` is written through (written_over_path).
class LocalPartialFile {
public:
  explicit LocalPartialFile(std::filesystem::path target) : target_(std::move(target)) {}
  ~LocalPartialFile();
  LocalPartialFile(const LocalPartialFile&) = delete;
  LocalPartialFile& operator=(const LocalPartialFile&) = delete;
  // Refuses what written_over_path refuses, before any byte is fetched.
  [[nodiscard]] std::expected<void, std::string> create();
  int fd() const noexcept { return fd_.get(); }
  // Puts the whole file in the target's place (put_over); a new file gets `mode`.
  [[nodiscard]] std::expected<void, std::string> finish(mode_t mode);

private:
  std::filesystem::path target_;  // where the bytes land: a link at the asked path followed
  std::filesystem::path path_;  // set once made
  platform::UniqueFd fd_;
  bool kept_ = false;
};

// Where an upload's bytes go on the server: a partial file, or the target itself. A partial file
// is renamed into place when nothing was there, else the file there (`over`, open for writing) is
// filled in place from it once it is whole (sftp::overwrite_in_place), and it is removed.
struct RemoteDestination {
  std::string path;
  std::string handle;
  bool partial = false;
  std::string over;  // set: the handle of the file written over
};

// Opens the destination of an upload to `target` with `client`. A file there, or named by a link
// there, is opened for writing first (the server's own word on whether this account may write it);
// a link that names nothing, and anything there but a regular file or a folder, is refused. The
// partial file is made with CREAT|EXCL under a fresh name, another one tried while the name is taken.
// Only where the account may not make it (a folder it may not write) do the bytes go straight into
// the file there; any other failure (a disk without room or a free inode) is refused, the old file kept. A new file is renamed into place only where the server renames atomically, and is
// created with `source_mode`'s permission bits, which the server narrows by its umask.
[[nodiscard]] sftp::SftpResult<RemoteDestination> open_remote_destination(sftp::SftpClient& client,
                                                                          const std::string& target,
                                                                          mode_t source_mode);

// After the last write (`written` bytes, the new content's length whatever the server says of it):
// syncs a partial file where the server can, closes `dest` (success waits for the server to have the
// whole file), and puts a partial file in `target`'s place. A fill in place (`dest.over` set) calls
// `before_change` just before the file there first changes. After a failure the partial file is the
// caller's to remove, unless `in_part` was set: then it is the only whole copy of the new content.
[[nodiscard]] sftp::SftpResult<void> finish_remote_destination(sftp::SftpClient& client, const RemoteDestination& dest,
                                                               const std::string& target, std::uint64_t written,
                                                               const std::function<void()>& before_change, bool& in_part);

}  // namespace bq::transfer
