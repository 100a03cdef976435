/*
 * Downloads a file or a folder tree over the pane's SFTP client. download_tree asks the server
 * what each entry is, calls itself for the children of a directory and hands the rest to
 * sftp_download_file_with_progress. A file is written under a partial name and finished only after
 * its whole copy succeeded. Through the walk, `on_path` holds the real paths of the directories
 * being entered and `skipped` gathers the names left out. The first error ends the walk.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "connection_backend/sftp/api.hpp"
#include "base/sys_error.hpp"
#include "platform/unique_fd.hpp"
#include "transfer/external_sftp_transfer.hpp"
#include "transfer/new_folders.hpp"
#include "transfer/partial_files.hpp"
#include "transfer/transfer_paths.hpp"

namespace bq::transfer {
namespace {

namespace fs = std::filesystem;
constexpr auto kNoSuchFile = static_cast<std::uint32_t>(sftp::StatusCode::NoSuchFile);

std::unexpected<std::string> local_error(const fs::path& path, const std::error_code& ec) {
  return std::unexpected(base::os_error_at(path.string(), ec.value()));
}
std::unexpected<std::string> cancelled() { return std::unexpected(std::string("Transfer cancelled")); }
// A transfer given no flag cannot be cancelled.
bool is_cancelled(const ExternalTransfer& t) { return t.cancel && t.cancel->load(); }

// Closes the remote handle on every way out of the download, and keeps the client alive until
// then. It must not be copied, since each copy would close the same handle.
struct RemoteHandle {
  std::shared_ptr<sftp::SftpClient> client;
  std::string handle;
  ~RemoteHandle() {
    if (client && !handle.empty()) client->close_nowait(handle);
  }
};

std::expected<void, std::string> download_tree(const ExternalTransfer& t, const std::string& remote,
                                               const fs::path& local, std::vector<std::string>& on_path,
                                               SkippedNames& skipped);

}  // namespace

std::expected<void, std::string> sftp_download_file_with_progress(const ExternalTransfer& t,
                                                                  const std::string& remote_path,
                                                                  const std::string& local_path) {
  const fs::path target(local_path);
  if (target.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return local_error(target.parent_path(), ec);
  }
  if (is_cancelled(t)) return cancelled();
  auto client = t.connections.get(t.pane_id, t.host);
  if (!client) return std::unexpected(client.error());
  auto handle = (*client)->open(remote_path, sftp::open_flag::kRead);
  if (!handle) return std::unexpected(fmt::format("SFTP download failed: {}", handle.error().text()));
  RemoteHandle remote{*client, *handle};
  auto attrs = (*client)->fstat(*handle);
  if (!attrs) return std::unexpected(fmt::format("SFTP metadata failed: {}", attrs.error().text()));
  // A server that sends no size gives a total of 0 in the progress events; the copy is not told
  // this number.
  const std::uint64_t total = attrs->size.value_or(0);

  // Made only once the remote file is open and its attributes are read, so a refusal there leaves
  // no partial file to clear away.
  LocalPartialFile partial(target);
  if (auto ok = partial.create(); !ok) return ok;
  sftp::CopyOptions options;
  options.cancel = t.cancel;
  options.progress = [&](std::uint64_t done) {
    t.progress.emit({t.pane_id, t.file_index, t.total_files, done, total, remote_path, ""});
  };
  auto copied = sftp::download_to_fd({{client->get(), *handle}}, partial.fd(), options);
  if (!copied) {
    // Remote errors carry the SFTP prefix, local ones name the target instead of the partial file,
    // and the rest, such as a cancel, pass unchanged.
    if (copied.error().kind == sftp::CopyError::Kind::Remote)
      return std::unexpected(fmt::format("SFTP download failed: {}", copied.error().text));
    if (copied.error().kind == sftp::CopyError::Kind::Local)
      return std::unexpected(fmt::format("{}: {}", target.string(), copied.error().text));
    return std::unexpected(copied.error().text);
  }
  return partial.finish(final_local_mode(*attrs));
}

std::expected<void, std::string> sftp_download_dir_recursive(const ExternalTransfer& t, const std::string& remote_path,
                                                             const std::string& local_path) {
  SkippedNames skipped;
  // An error of the walk wins over the skipped names, which are reported only when everything else
  // was copied.
  if (auto ok = sftp_download_dir_recursive(t, remote_path, local_path, skipped); !ok) return ok;
  return skipped.outcome();
}

std::expected<void, std::string> sftp_download_dir_recursive(const ExternalTransfer& t, const std::string& remote_path,
                                                             const std::string& local_path, SkippedNames& skipped) {
  // Fresh for each call: the loop guard belongs to one tree, while `skipped` may span many items.
  std::vector<std::string> on_path;
  return download_tree(t, remote_path, fs::path(local_path), on_path, skipped);
}

namespace {

std::expected<void, std::string> download_tree(const ExternalTransfer& t, const std::string& remote,
                                               const fs::path& local, std::vector<std::string>& on_path,
                                               SkippedNames& skipped) {
  if (is_cancelled(t)) return cancelled();
  auto client = t.connections.get(t.pane_id, t.host);
  if (!client) return std::unexpected(client.error());
  auto attrs = (*client)->stat(remote);
  // stat follows links, so this status can mean a missing entry or a link with a missing target.
  // lstat tells them apart; a missing entry falls through to the error below.
  if (!attrs && attrs.error().is_status(kNoSuchFile)) {
    // A link whose target is missing has nothing to copy: left out and named, its siblings go on.
    if (auto own = (*client)->lstat(remote); own && own->is_link()) {
      skipped.skip_link(remote);
      return {};
    }
  }
  if (!attrs) return std::unexpected(fmt::format("SFTP metadata failed: {}", attrs.error().text()));
  if (!attrs->is_dir()) return sftp_download_file_with_progress(t, remote, local.string());

  // A directory reached through a link may lead back up the path: enter each real directory once
  // per path.
  auto real = (*client)->realpath(remote);
  if (!real) return std::unexpected(fmt::format("SFTP metadata failed: {}", real.error().text()));
  // Meeting an open directory again counts as success. If /a/loop links to /a, its real path /a is
  // already listed and the walk turns back. Two sibling links to one folder are both copied, since
  // the first is popped before the second is entered.
  if (std::find(on_path.begin(), on_path.end(), *real) != on_path.end()) return {};
  // Without permissions from the server the folder is asked for with 0777. A value in the returned
  // optional is kept for seal_local_dir at the end.
  const auto seal = make_local_dir(local, attrs->permissions.value_or(0777));
  if (!seal) return std::unexpected(seal.error());
  auto entries = (*client)->read_dir(remote);
  if (!entries) return std::unexpected(fmt::format("SFTP directory failed: {}", entries.error().text()));
  client->reset();  // each child asks the cache again, so a dropped connection is replaced

  on_path.push_back(std::move(*real));
  for (const auto& entry : *entries) {
    if (skipped.skip(join_remote(remote, entry.name), entry.name)) continue;
    const fs::path child = local / entry.name;
    // Appending can do more than add one level: with `local` "out", the name "a/b" gives the
    // parent "out/a", and "/x" replaces the whole path.
    if (child.parent_path() != local) return std::unexpected(fmt::format("Local path escapes the target: {}", child.string()));
    if (auto ok = download_tree(t, join_remote(remote, entry.name), child, on_path, skipped); !ok) return ok;
  }
  // The error returns above leave their entry pushed, which is harmless because an error ends the
  // whole walk and the vector with it.
  on_path.pop_back();
  // Must follow the last child: a folder already lacking write permission would take no new
  // entries.
  if (*seal) return seal_local_dir(local, **seal);
  return {};
}

}  // namespace
}  // namespace bq::transfer
