#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "connection_backend/sftp/api.hpp"
#include "base/sys_error.hpp"
#include "platform/unique_fd.hpp"
#include "transfer/dangling_links.hpp"
#include "transfer/external_sftp_transfer.hpp"
#include "transfer/new_folders.hpp"
#include "transfer/partial_files.hpp"
#include "transfer/transfer_paths.hpp"

namespace bq::transfer {
namespace {

namespace fs = std::filesystem;

std::unexpected<std::string> upload_failed(const std::string& why) {
  return std::unexpected(fmt::format("SFTP upload failed: {}", why));
}
bool is_cancelled(const ExternalTransfer& t) { return t.cancel && t.cancel->load(); }

std::expected<void, std::string> upload_tree(const ExternalTransfer& t, const fs::path& local, const std::string& remote,
                                             std::vector<std::pair<dev_t, ino_t>>& on_path, SkippedNames& skipped);

}  // namespace

std::expected<void, std::string> sftp_upload_file_with_progress(const ExternalTransfer& t, const std::string& local_path,
                                                                const std::string& remote_path) {
  platform::UniqueFd in(::open(local_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return std::unexpected(base::os_error_text(errno));
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return std::unexpected(base::os_error_text(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(base::os_error_text(EISDIR));
  if (is_cancelled(t)) return std::unexpected(std::string("Transfer cancelled"));
  auto client = t.connections.get(t.pane_id, t.host);
  if (!client) return std::unexpected(client.error());
  auto& c = **client;

  auto dest = open_remote_destination(c, remote_path, st.st_mode);
  if (!dest) return upload_failed(dest.error().text());
  // Listed at once: a quit mid-file leaves it for the next connection to remove.
  std::optional<HeldTemporary> partial;
  if (dest->partial) partial.emplace(t.leftovers, t.host, dest->path);

  const auto total = static_cast<std::uint64_t>(st.st_size);
  sftp::CopyOptions options;
  options.cancel = t.cancel;
  options.progress = [&](std::uint64_t done) {
    t.progress.emit({t.pane_id, t.file_index, t.total_files, done, total, local_path, ""});
  };
  auto copied = sftp::upload_from_fd({{&c, dest->handle}}, in.get(), options);
  std::expected<void, std::string> result;
  if (!copied) {
    (void)c.close(dest->handle);
    if (!dest->over.empty()) c.close_nowait(dest->over);
    result = std::unexpected(copied.error().kind == sftp::CopyError::Kind::Remote
                                 ? fmt::format("SFTP upload failed: {}", copied.error().text)
                                 : copied.error().text);
  } else {
    // The staged copy is whole: from the first change of the file there it is the write's journal.
    bool in_part = false;
    const auto journal = [&] {
      if (partial) partial->mark_complete(remote_path, *copied);
    };
    if (auto done = finish_remote_destination(c, *dest, remote_path, *copied, journal, in_part); !done) {
      result = upload_failed(done.error().text());
      if (in_part && partial) result = std::unexpected(with_new_copy_at(result.error(), dest->path));
    }
    // Left in part, the staged copy stays listed for the next connection to finish the fill from.
    if (in_part && partial) return result;
  }
  // A partial file that filled the file there in place is done with too.
  if (partial && result && dest->over.empty()) partial->done();
  else if (partial) partial->drop(c);
  return result;
}

std::expected<void, std::string> sftp_upload_dir_recursive(const ExternalTransfer& t, const std::string& local_path,
                                                           const std::string& remote_path) {
  SkippedNames skipped;
  if (auto ok = sftp_upload_dir_recursive(t, local_path, remote_path, skipped); !ok) return ok;
  return skipped.outcome();
}

std::expected<void, std::string> sftp_upload_dir_recursive(const ExternalTransfer& t, const std::string& local_path,
                                                           const std::string& remote_path, SkippedNames& skipped) {
  std::vector<std::pair<dev_t, ino_t>> on_path;
  return upload_tree(t, fs::path(local_path), remote_path, on_path, skipped);
}

namespace {

std::expected<void, std::string> upload_tree(const ExternalTransfer& t, const fs::path& local, const std::string& remote,
                                             std::vector<std::pair<dev_t, ino_t>>& on_path, SkippedNames& skipped) {
  if (is_cancelled(t)) return std::unexpected(std::string("Transfer cancelled"));
  struct stat st {};
  if (::stat(local.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    // A link whose target is missing has nothing to copy: left out and named, its siblings go on.
    if (is_dangling_link(local)) {
      skipped.skip_link(local.string());
      return {};
    }
    return sftp_upload_file_with_progress(t, local.string(), remote);
  }
  // A linked directory is followed, but never into one already on the path: that would never end.
  const std::pair id{st.st_dev, st.st_ino};
  if (std::find(on_path.begin(), on_path.end(), id) != on_path.end()) return {};

  auto client = t.connections.get(t.pane_id, t.host);
  if (!client) return std::unexpected(client.error());
  // An existing directory is fine; one that cannot be made fails at its first file.
  const bool seal = make_remote_dir(**client, remote, st.st_mode) && needs_seal(st.st_mode);
  client->reset();

  std::error_code ec;
  fs::directory_iterator it(local, ec);
  if (ec) return std::unexpected(base::os_error_text(ec.value()));
  on_path.push_back(id);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (auto ok = upload_tree(t, it->path(), join_remote(remote, name), on_path, skipped); !ok) return ok;
  }
  if (ec) return std::unexpected(base::os_error_text(ec.value()));
  on_path.pop_back();
  if (seal) {
    auto again = t.connections.get(t.pane_id, t.host);
    if (!again) return std::unexpected(again.error());
    if (auto sealed = seal_remote_dir(**again, remote, st.st_mode); !sealed) return upload_failed(sealed.error().text());
  }
  return {};
}

}  // namespace
}  // namespace bq::transfer
