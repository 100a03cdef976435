#pragma once
// Whole files only under their real names, on both sides of a transfer. A download is written to a
// partial file beside its target and renamed over it when complete; an upload likewise on the server
// when it can rename atomically and the target is ours, else in place.
#include <sys/types.h>

#include <expected>
#include <filesystem>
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

// The local partial file of `target`: removed on every way out but the rename, and only when this
// transfer made it.
class LocalPartialFile {
public:
  explicit LocalPartialFile(std::filesystem::path target) : target_(std::move(target)) {}
  ~LocalPartialFile();
  LocalPartialFile(const LocalPartialFile&) = delete;
  LocalPartialFile& operator=(const LocalPartialFile&) = delete;
  [[nodiscard]] std::expected<void, std::string> create();
  int fd() const noexcept { return fd_.get(); }
  // Sets the mode, syncs, and renames it over `target`.
  [[nodiscard]] std::expected<void, std::string> finish(mode_t mode, const std::filesystem::path& target);

private:
  std::filesystem::path target_;
  std::filesystem::path path_;  // set once made
  platform::UniqueFd fd_;
  bool kept_ = false;
};

// Where an upload's bytes go on the server: the partial file renamed over the target at the end, or
// the target itself.
struct RemoteDestination {
  std::string path;
  std::string handle;
  bool partial = false;
};

// Opens the destination of an upload to `target` with `client`. The partial route needs the server's
// atomic rename, a target that is no link, and a target of our own (a rename would hand someone
// else's file to us); otherwise the target is opened for writing in place. The partial file is made
// with CREAT|EXCL under a fresh name, another one tried while the name is taken. A target that is
// there keeps its permission bits, and its group where the account may set it; a new one is created
// with `source_mode`'s permission bits, which the server narrows by its umask.
[[nodiscard]] sftp::SftpResult<RemoteDestination> open_remote_destination(sftp::SftpClient& client,
                                                                          const std::string& target,
                                                                          mode_t source_mode);

// After the last write: syncs a partial file where the server can, closes `dest` (success waits for
// the server to have the whole file) and renames a partial file over `target`. After a failure the
// partial file is the caller's to remove.
[[nodiscard]] sftp::SftpResult<void> finish_remote_destination(sftp::SftpClient& client, const RemoteDestination& dest,
                                                               const std::string& target);

}  // namespace bq::transfer
