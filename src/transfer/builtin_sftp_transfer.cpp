#include "transfer/builtin_sftp_transfer.hpp"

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

#include "base/sys_error.hpp"
#include "connection_backend/sftp/api.hpp"
#include "platform/unique_fd.hpp"
#include "transfer/dangling_links.hpp"
#include "transfer/new_folders.hpp"
#include "transfer/partial_files.hpp"
#include "transfer/remote_writeback.hpp"
#include "transfer/transfer_paths.hpp"

namespace bq::transfer {
namespace {

namespace fs = std::filesystem;
constexpr auto kNoSuchFile = static_cast<std::uint32_t>(sftp::StatusCode::NoSuchFile);

std::unexpected<std::string> remote_error(const sftp::SftpError& e) {
  return std::unexpected(fmt::format("Builtin SFTP: {}", e.text()));
}
std::unexpected<std::string> local_error(int err) { return std::unexpected(base::os_error_text(err)); }
std::unexpected<std::string> cancelled() { return std::unexpected(std::string("Transfer cancelled")); }

// A local failure names the local file it concerns.
std::unexpected<std::string> copy_error(const sftp::CopyError& e, const fs::path& local) {
  if (e.kind == sftp::CopyError::Kind::Remote) return std::unexpected(fmt::format("Builtin SFTP: {}", e.text));
  if (e.kind == sftp::CopyError::Kind::Local) return std::unexpected(fmt::format("{}: {}", local.string(), e.text));
  return std::unexpected(e.text);
}

// Each channel keeps a window of its own full, so what is in flight grows with the channels used.
sftp::CopyOptions options_for(std::size_t channels, const std::atomic<bool>& cancel) {
  sftp::CopyOptions options;
  options.max_requests *= channels;
  options.max_window_bytes *= channels;
  options.cancel = &cancel;
  return options;
}

// Handles of one remote file on several channels; each is closed when this goes, its reply unawaited,
// unless it was closed before.
struct OpenHandles {
  std::vector<sftp::RemoteFileRef> refs;
  std::vector<std::shared_ptr<sftp::SftpClient>> keep;
  ~OpenHandles() {
    for (const auto& r : refs) r.client->close_nowait(r.handle);
  }
  // The first channel's handle stays: its owner closes it.
  void open_more(const std::vector<std::shared_ptr<sftp::SftpClient>>& channels, const std::string& path,
                 std::uint32_t flags) {
    for (std::size_t i = 1; i < channels.size(); ++i) {
      // A channel that cannot open the file is simply not used for it.
      if (auto handle = channels[i]->open(path, flags)) {
        refs.push_back({channels[i].get(), *handle});
        keep.push_back(channels[i]);
      }
    }
  }
  // Closes the extra handles and waits for the replies: the server then holds every write.
  sftp::SftpResult<void> close_all() {
    sftp::SftpResult<void> result;
    for (const auto& r : refs) {
      auto closed = r.client->close(r.handle);
      if (result && !closed) result = closed;
    }
    refs.clear();
    return result;
  }
};

// The last sync may take long on a slow disk, and is waited for as long as the server works: the
// cancel is heard meanwhile.
sftp::SftpResult<void> finish_heeding(const std::atomic<bool>& cancel, sftp::SftpClient& client,
                                      const RemoteDestination& dest, const std::string& remote, std::uint64_t written,
                                      const std::function<void()>& before_change, bool& in_part) {
  const sftp::PaneWorkScope::Heed heed(&cancel);
  return finish_remote_destination(client, dest, remote, written, before_change, in_part);
}

std::expected<void, std::string> upload_file(const BuiltinTransfer& t, const std::atomic<bool>& cancel,
                                             const fs::path& local, const std::string& remote) {
  platform::UniqueFd in(::open(local.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return local_error(errno);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return local_error(errno);
  if (S_ISDIR(st.st_mode)) return local_error(EISDIR);
  const auto total = static_cast<std::uint64_t>(st.st_size);
  // Read from start to end: a file not in the page cache comes off the disk in larger read-aheads,
  // ahead of the requests instead of each pread waiting for its own.
  (void)::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  auto& primary = t.session.client();
  auto dest = open_remote_destination(primary, remote, st.st_mode);
  if (!dest) return remote_error(dest.error());
  // Listed at once: a quit mid-file leaves it for the next connection to remove.
  std::optional<HeldTemporary> partial;
  if (dest->partial) partial.emplace(t.leftovers, t.host, dest->path);
  const std::size_t writers = stripe_channels(total, primary.shortest_round_trip(), StripeFor::Upload);
  // A file that will be synced before its rename is synced as it goes, on one more channel. A staged
  // copy that fills a file in place is never renamed: its syncs would only slow the fill.
  const bool sync_beside = dest->partial && dest->over.empty() && total > RemoteWriteback::kSyncStep && primary.extensions().fsync;
  auto channels = t.session.channels(writers + (sync_beside ? 1 : 0));
  std::unique_ptr<RemoteWriteback> writeback;
  if (sync_beside && channels.size() > writers) {
    writeback = RemoteWriteback::open(channels.back(), dest->path);
    channels.pop_back();
  }
  OpenHandles extra;
  extra.open_more(channels, dest->path, sftp::open_flag::kWrite);
  std::vector<sftp::RemoteFileRef> refs{{&primary, dest->handle}};
  refs.insert(refs.end(), extra.refs.begin(), extra.refs.end());

  auto options = options_for(refs.size(), cancel);
  options.progress = [&](std::uint64_t done) {
    if (writeback) writeback->confirmed_up_to(done);
    emit_transfer_progress(t.progress, t.pane_id, t.file_index, t.total_files, done, total, local);
  };
  auto copied = sftp::upload_from_fd(refs, in.get(), options);
  auto extra_closed = extra.close_all();
  std::expected<void, std::string> result;
  if (!copied || !extra_closed) {
    (void)primary.close(dest->handle);
    if (!dest->over.empty()) primary.close_nowait(dest->over);
    result = !copied ? copy_error(copied.error(), local) : remote_error(extra_closed.error());
  } else {
    // The staged copy is whole: from the first change of the file there it is the write's journal.
    bool in_part = false;
    const auto journal = [&] {
      if (partial) partial->mark_complete(remote, *copied);
    };
    if (auto done = finish_heeding(cancel, primary, *dest, remote, *copied, journal, in_part); !done) {
      result = done.error().kind == sftp::SftpError::Kind::Cancelled ? cancelled() : remote_error(done.error());
      if (in_part && partial) result = std::unexpected(with_new_copy_at(result.error(), dest->path));
    }
    // Left in part, the staged copy stays listed for the next connection to finish the fill from;
    // a fill that failed with the file untouched has nothing to finish.
    if (in_part && partial) return result;
    if (!result && partial) partial->unmark();
  }
  // A partial file that filled the file there in place is done with too.
  if (partial && result && dest->over.empty()) partial->done();
  else if (partial) partial->drop(primary);
  return result;
}

std::expected<void, std::string> download_file(const BuiltinTransfer& t, const std::atomic<bool>& cancel,
                                               const std::string& remote, const fs::path& local) {
  if (local.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(local.parent_path(), ec);
    if (ec) return std::unexpected(base::os_error_at(local.parent_path().string(), ec.value()));
  }
  auto& primary = t.session.client();
  auto attrs = primary.stat(remote);
  if (!attrs) return remote_error(attrs.error());
  const std::uint64_t total = attrs->size.value_or(0);
  auto handle = primary.open(remote, sftp::open_flag::kRead);
  if (!handle) return remote_error(handle.error());
  OpenHandles handles;
  handles.refs.push_back({&primary, *handle});
  handles.open_more(t.session.channels(stripe_channels(total, primary.shortest_round_trip(), StripeFor::Download)),
                    remote, sftp::open_flag::kRead);

  LocalPartialFile partial(local);
  if (auto ok = partial.create(); !ok) return ok;
  auto options = options_for(handles.refs.size(), cancel);
  options.progress = [&](std::uint64_t done) {
    emit_transfer_progress(t.progress, t.pane_id, t.file_index, t.total_files, done, total, remote);
  };
  auto copied = sftp::download_to_fd(handles.refs, partial.fd(), options);
  if (!copied) return copy_error(copied.error(), local);
  return partial.finish(final_local_mode(*attrs));
}

// The remote directory path without its trailing "/"s, then "/" and the name.
std::string child_remote(std::string_view dir, std::string_view name) {
  while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
  return fmt::format("{}/{}", dir, name);
}

using DirId = std::pair<dev_t, ino_t>;

struct UploadItem {
  fs::path local;
  std::string remote;
  std::vector<DirId> above;  // the local directories entered on the way here
  std::optional<mode_t> seal;  // set: the new folder's entries are in, seal it for a source of this mode
};

struct DownloadItem {
  std::string remote;
  fs::path local;
  std::string real;                // the server's real path when the parent's gives it; else empty
  std::vector<std::string> above;  // the real paths of the remote folders entered on the way here
  std::optional<mode_t> seal;      // set: the new folder's entries are in, give it this mode
};

}  // namespace

std::expected<void, std::string> builtin_sftp_upload_path(const BuiltinTransfer& t, const std::string& local_path,
                                                          const std::string& remote_path) {
  SkippedNames skipped;
  if (auto ok = builtin_sftp_upload_path(t, local_path, remote_path, skipped); !ok) return ok;
  return skipped.outcome();
}

std::expected<void, std::string> builtin_sftp_upload_path(const BuiltinTransfer& t, const std::string& local_path,
                                                          const std::string& remote_path, SkippedNames& skipped) {
  sftp::CancelFlagScope scope(t.flags, t.pane_id);
  std::vector<UploadItem> work{{fs::path(local_path), remote_path, {}}};
  while (!work.empty()) {
    UploadItem item = std::move(work.back());
    work.pop_back();
    if (scope.flag().load()) return cancelled();
    if (item.seal) {
      if (auto sealed = seal_remote_dir(t.session.client(), item.remote, *item.seal); !sealed)
        return remote_error(sealed.error());
      continue;
    }
    struct stat st {};
    if (::stat(item.local.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      if (is_dangling_link(item.local)) {
        skipped.skip_link(item.local.string());
        continue;
      }
      if (auto ok = upload_file(t, scope.flag(), item.local, item.remote); !ok) return ok;
      continue;
    }
    // A linked directory is followed, but never into one already above it: that would never end.
    const DirId id{st.st_dev, st.st_ino};
    if (std::ranges::find(item.above, id) != item.above.end()) continue;
    auto exists = t.session.client().exists(item.remote);
    if (!exists) return remote_error(exists.error());
    if (!*exists) {
      if (auto made = make_remote_dir(t.session.client(), item.remote, st.st_mode); !made)
        return remote_error(made.error());
      // Taken after every entry below it: the work list is last in, first out.
      if (needs_seal(st.st_mode)) work.push_back({item.local, item.remote, {}, st.st_mode});
    }
    std::error_code ec;
    fs::directory_iterator it(item.local, ec);
    if (ec) return local_error(ec.value());
    item.above.push_back(id);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      // The name goes as its bytes: SFTP names are bytes, and two names that differ only in bytes that
      // are not UTF-8 stay two files.
      work.push_back({it->path(), child_remote(item.remote, it->path().filename().string()), item.above});
    }
    if (ec) return local_error(ec.value());
  }
  return {};
}

std::expected<void, std::string> builtin_sftp_download_path(const BuiltinTransfer& t, const std::string& remote_path,
                                                            const std::string& local_path) {
  SkippedNames skipped;
  if (auto ok = builtin_sftp_download_path(t, remote_path, local_path, skipped); !ok) return ok;
  return skipped.outcome();
}

std::expected<void, std::string> builtin_sftp_download_path(const BuiltinTransfer& t, const std::string& remote_path,
                                                            const std::string& local_path, SkippedNames& skipped) {
  sftp::CancelFlagScope scope(t.flags, t.pane_id);
  auto& client = t.session.client();
  std::vector<DownloadItem> work{{remote_path, fs::path(local_path), {}, {}}};
  while (!work.empty()) {
    DownloadItem item = std::move(work.back());
    work.pop_back();
    if (scope.flag().load()) return cancelled();
    if (item.seal) {
      if (auto sealed = seal_local_dir(item.local, *item.seal); !sealed) return sealed;
      continue;
    }
    auto attrs = client.lstat(item.remote);
    if (!attrs) return remote_error(attrs.error());
    const bool link = attrs->is_link();
    if (link) {
      // A link is followed, to a file or a folder, as the other routes do; one whose target is
      // missing has nothing to copy.
      attrs = client.stat(item.remote);
      if (!attrs && attrs.error().is_status(kNoSuchFile)) {
        skipped.skip_link(item.remote);
        continue;
      }
      if (!attrs) return remote_error(attrs.error());
    }
    if (!attrs->is_dir()) {
      if (auto ok = download_file(t, scope.flag(), item.remote, item.local); !ok) return ok;
      continue;
    }
    // A folder reached through a link may be one already above it: entered once per path, else the
    // walk would never end. Below a real path that is known, a plain folder's is its parent's joined
    // with its name, so only the start and the links cost a round trip.
    if (link || item.real.empty()) {
      auto real = client.realpath(item.remote);
      if (!real) return remote_error(real.error());
      item.real = std::move(*real);
    }
    if (std::ranges::find(item.above, item.real) != item.above.end()) continue;
    const auto seal = make_local_dir(item.local, attrs->permissions.value_or(0777));
    if (!seal) return std::unexpected(seal.error());
    auto entries = client.read_dir(item.remote);
    if (!entries) return remote_error(entries.error());
    // Taken after every entry below it: the work list is last in, first out.
    if (*seal) work.push_back({item.remote, item.local, {}, {}, *seal});
    item.above.push_back(item.real);
    for (const auto& entry : *entries) {
      const auto path = join_remote(item.remote, entry.name);
      if (skipped.skip(path, entry.name)) continue;
      work.push_back({path, item.local / entry.name, join_remote(item.real, entry.name), item.above});
    }
  }
  return {};
}

}  // namespace bq::transfer
