#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "connection_backend/sftp/sftp_copy.hpp"
#include "platform/unique_fd.hpp"
#include "transfer/external_sftp_transfer.hpp"
#include "transfer/transfer_paths.hpp"

namespace bq::transfer {
namespace {

namespace fs = std::filesystem;
using sftp::os_error_text;
using sftp::open_flag::kCreate, sftp::open_flag::kExclusive, sftp::open_flag::kTruncate, sftp::open_flag::kWrite;

std::unexpected<std::string> upload_failed(const std::string& why) {
  return std::unexpected(fmt::format("SFTP upload failed: {}", why));
}
bool is_cancelled(const ExternalTransfer& t) { return t.cancel && t.cancel->load(); }

// Where the bytes go: a partial file renamed over the target at the end, or the target itself.
struct Destination {
  std::string path;
  std::string handle;
  bool partial = false;
};

// The partial route needs the server's atomic rename, a target that is no link, and a target of our
// own (a rename would hand someone else's file to us); otherwise the target is written in place.
Destination open_destination(sftp::SftpClient& client, const std::string& target, sftp::SftpResult<std::string>& error) {
  const auto existing = client.lstat(target);
  const bool usable = client.extensions().posix_rename && (!existing || !existing->is_link());
  if (usable) {
    const std::string part = partial_remote_path(target);
    (void)client.remove(part);  // a stale one from an earlier run
    auto handle = client.open(part, kWrite | kCreate | kExclusive);
    if (handle) {
      auto mine = client.fstat(*handle);
      const bool same_owner = !existing || (mine && mine->uid && existing->uid && *mine->uid == *existing->uid);
      if (same_owner) {
        if (existing && existing->permissions) {
          sftp::Attrs mode;
          mode.permissions = *existing->permissions & 0777;  // the target's mode, without setuid and setgid
          (void)client.fsetstat(*handle, mode);
        }
        return {part, *handle, true};
      }
      client.close_nowait(*handle);
      (void)client.remove(part);
    }
  }
  auto handle = client.open(target, kWrite | kCreate | kTruncate);
  if (!handle) {
    error = std::unexpected(handle.error());
    return {};
  }
  return {target, *handle, false};
}

std::expected<void, std::string> upload_tree(const ExternalTransfer& t, const fs::path& local, const std::string& remote,
                                             std::vector<std::pair<dev_t, ino_t>>& on_path);

}  // namespace

std::expected<void, std::string> sftp_upload_file_with_progress(const ExternalTransfer& t, const std::string& local_path,
                                                                const std::string& remote_path) {
  platform::UniqueFd in(::open(local_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return std::unexpected(os_error_text(errno));
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return std::unexpected(os_error_text(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(os_error_text(EISDIR));
  if (is_cancelled(t)) return std::unexpected(std::string("Transfer cancelled"));
  auto client = t.connections.get(t.pane_id, t.host);
  if (!client) return std::unexpected(client.error());
  auto& c = **client;

  sftp::SftpResult<std::string> open_error = std::string();
  Destination dest = open_destination(c, remote_path, open_error);
  if (!open_error) return upload_failed(open_error.error().text());

  const auto total = static_cast<std::uint64_t>(st.st_size);
  sftp::CopyOptions options;
  options.cancel = t.cancel;
  options.progress = [&](std::uint64_t done) {
    t.progress.emit({t.pane_id, t.file_index, t.total_files, done, total, local_path, ""});
  };
  auto copied = sftp::upload_from_fd({{&c, dest.handle}}, in.get(), options);
  // A file renamed over its target is on the server's disk first, so a crash there cannot leave an
  // empty file under the real name.
  sftp::SftpResult<void> synced;
  if (copied && dest.partial && c.extensions().fsync) synced = c.fsync(dest.handle);
  auto closed = c.close(dest.handle);  // success waits for the server to have the whole file
  std::expected<void, std::string> result;
  if (!copied) {
    result = std::unexpected(copied.error().kind == sftp::CopyError::Kind::Remote
                                 ? fmt::format("SFTP upload failed: {}", copied.error().text)
                                 : copied.error().text);
  } else if (!synced) {
    result = upload_failed(synced.error().text());
  } else if (!closed) {
    result = upload_failed(closed.error().text());
  } else if (dest.partial) {
    if (auto renamed = c.posix_rename(dest.path, remote_path); !renamed) result = upload_failed(renamed.error().text());
  }
  if (!result && dest.partial) (void)c.remove(dest.path);
  return result;
}

std::expected<void, std::string> sftp_upload_dir_recursive(const ExternalTransfer& t, const std::string& local_path,
                                                           const std::string& remote_path) {
  std::vector<std::pair<dev_t, ino_t>> on_path;
  return upload_tree(t, fs::path(local_path), remote_path, on_path);
}

namespace {

std::expected<void, std::string> upload_tree(const ExternalTransfer& t, const fs::path& local, const std::string& remote,
                                             std::vector<std::pair<dev_t, ino_t>>& on_path) {
  if (is_cancelled(t)) return std::unexpected(std::string("Transfer cancelled"));
  struct stat st {};
  if (::stat(local.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return sftp_upload_file_with_progress(t, local.string(), remote);
  // A linked directory is followed, but never into one already on the path: that would never end.
  const std::pair id{st.st_dev, st.st_ino};
  if (std::find(on_path.begin(), on_path.end(), id) != on_path.end()) return {};

  auto client = t.connections.get(t.pane_id, t.host);
  if (!client) return std::unexpected(client.error());
  (void)(*client)->mkdir(remote);  // an existing directory is fine; one that cannot be made fails at its first file
  client->reset();

  std::error_code ec;
  fs::directory_iterator it(local, ec);
  if (ec) return std::unexpected(os_error_text(ec.value()));
  on_path.push_back(id);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (auto ok = upload_tree(t, it->path(), join_remote(remote, name), on_path); !ok) return ok;
  }
  if (ec) return std::unexpected(os_error_text(ec.value()));
  on_path.pop_back();
  return {};
}

}  // namespace
}  // namespace bq::transfer
