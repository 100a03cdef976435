#include "filer/open_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "base/diag.hpp"
#include "base/one_line.hpp"
#include "base/sys_error.hpp"
#include "base/try.hpp"
#include "filer/entry_route.hpp"
#include "filer/runners.hpp"
#include "filer/text.hpp"
#include "filer/work_stop.hpp"
#include "panes/api.hpp"
#include "platform/remove_tree.hpp"
#include "platform/url_opener.hpp"

namespace bq::filer {
namespace fs = std::filesystem;
namespace {

using Result = std::expected<void, std::string>;

std::unexpected<std::string> os_error(int err) { return std::unexpected(base::os_error_text(err)); }

// The hash directory, made private: created 0700, or an existing real directory of ours set to 0700.
Result make_hash_dir(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(fmt::format("Failed to create directory: {}", base::os_error_text(errno)));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0)
    return std::unexpected(fmt::format("Failed to create directory: {}", base::os_error_text(errno)));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return std::unexpected(fmt::format("Failed to create directory: {} is not a private directory", dir.string()));
  if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0)
    return std::unexpected(fmt::format("Failed to create directory: {}", base::os_error_text(errno)));
  return {};
}

// The download lands whole on `temp` or not at all; a failure removes the partial file.
Result download(EntryRoute& route, const std::string& remote, const fs::path& temp) {
  const auto partial = temp.parent_path().parent_path() / (temp.parent_path().filename().string() + ".partial");
  Result r = route.fetch(remote, partial);
  if (r && ::rename(partial.c_str(), temp.c_str()) != 0) r = os_error(errno);
  // A remote folder arrives as a tree before it is found not to be a file: remove whatever came.
  if (!r) (void)platform::remove_entry(partial.string());
  return r;
}

// The remote file as it is now; nothing when that cannot be told (a later send then cannot tell a
// change either, and says nothing of one).
std::optional<RemoteStamp> stamp_before_download(EntryRoute& route, const std::string& remote) {
  auto stamp = route.stamp(remote);
  if (!stamp) {
    base::diag("filer_open_file", fmt::format("remote file not stamped: {}", base::one_line(stamp.error())));
    return std::nullopt;
  }
  return *stamp;
}

// From the start of a download until the copy's new entry is recorded, notifications of the copy are
// the download's: compared with the old entry they would look like an edit.
class DownloadScope {
public:
  DownloadScope(OpenFileWatcher& registry, const fs::path& temp) : registry_(registry), temp_(temp) { registry_.begin_download(temp_); }
  ~DownloadScope() { registry_.end_download(temp_); }
  DownloadScope(const DownloadScope&) = delete;
  DownloadScope& operator=(const DownloadScope&) = delete;

private:
  OpenFileWatcher& registry_;
  fs::path temp_;
};

}  // namespace

std::optional<std::string> remote_last_component(std::string_view path) {
  std::optional<std::string> last;
  std::size_t at = 0;
  while (at <= path.size()) {
    auto end = path.find_first_of("/\\", at);
    if (end == std::string_view::npos) end = path.size();
    const auto piece = path.substr(at, end - at);
    // A path ending in ".." names no file of its own.
    if (piece == "..") last.reset();
    else if (!piece.empty() && piece != ".") last = std::string(piece);
    at = end + 1;
  }
  return last;
}

fs::path opened_file_temp_path(const fs::path& dir, std::optional<transfer::PaneSide> side, std::string_view remote_path,
                               const std::optional<std::string>& host, std::string_view file_name) {
  const std::string key = side == transfer::PaneSide::Remote ? fmt::format("{}:{}", host.value_or(""), remote_path)
                                                   : std::string(remote_path);
  return dir / text_digest(key) / panes::sanitize_file_name(file_name);
}

std::expected<void, std::string> filer_open_file(OpenFileWatcher& registry, const PaneTarget& target,
                                                 const std::string& remote_path,
                                                 const BackendReader& read_backend,
                                                 lib::CallContext* ctx) {
  // A copy made of another file would later be sent back over that file.
  if (auto ok = check_operand(remote_path); !ok) return ok;
  const auto name = remote_last_component(remote_path);
  if (!name) return std::unexpected("Failed to get file name");
  const auto dir = registry.dir();
  if (dir.empty()) return std::unexpected("Failed to create directory: the opened-files directory is not available");
  const auto temp = opened_file_temp_path(dir, target.side, remote_path, target.host, *name);
  const auto serial = registry.lock_open(temp, pane_stop());
  if (!serial) return std::unexpected(cancelled_text("Transfer"));
  if (auto made = make_hash_dir(temp.parent_path()); !made) return made;
  registry.watch_now(temp.parent_path());
  const auto route = BQ_TRY(open_entry_route(target, {.pane_id_required = true, .has_external_sftp = true}, read_backend, ctx));

  DownloadScope scope(registry, temp);
  std::optional<RemoteStamp> remote;
  if (OpenFileWatcher::has_unsent_edit(temp)) {
    base::diag("filer_open_file", fmt::format("keeping the copy with unsent edits: \"{}\"", temp.string()));
    // The copy is older than this open: the remote file it was made from is the one recorded then.
    const auto before = registry.find(temp);
    remote = before ? before->remote : stamp_before_download(*route, remote_path);
  } else {
    // Taken before the bytes: a change made while they travel is a change the copy does not hold.
    remote = stamp_before_download(*route, remote_path);
    if (auto fetched = download(*route, remote_path, temp); !fetched) return fetched;
    OpenFileWatcher::write_baseline(temp);
  }
  base::diag("filer_open_file", fmt::format("registering temp_path=\"{}\"", temp.string()));
  const auto stamp = stamp_of(temp);
  if (!stamp) return std::unexpected(fmt::format("Failed to read downloaded file metadata: {}", temp.string()));
  registry.put(temp, OpenedFileEntry{target.pane_type, target.shell_type, remote_path, target.host, target.pane_id,
                                     stamp->size, stamp->modified_ns, remote});
  platform::open_local_file(temp.string());
  return {};
}

}  // namespace bq::filer
