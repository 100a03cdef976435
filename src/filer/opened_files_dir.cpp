/*
 * Cleans the opened-files directory at start and turns the watcher's batches into `file-changed`
 * events. start_open_file_watcher prepares the directory, hands it to the registry and only then
 * starts watching, so the cleanup is over before notifications begin. Each batch goes through
 * emit_changes, which leaves it to the registry's take_change to decide what counts as a change.
 */
#include "filer/opened_files_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/diag.hpp"
#include "base/sys_error.hpp"
#include "bridge/sinks.hpp"
#include "json/api.hpp"
#include "platform/dir_watcher.hpp"
#include "platform/paths.hpp"
#include "platform/remove_tree.hpp"

namespace bq::filer {
namespace fs = std::filesystem;
namespace {

// The form text_digest gives: 32 bytes as 64 lowercase hex digits. A name with a capital "A" does
// not match.
bool is_hash_name(const std::string& name) {
  return name.size() == 64 && std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The copy inside a hash directory: its one regular file.
std::optional<fs::path> copy_in(const fs::path& hash_dir) {
  std::error_code ec;
  for (fs::directory_iterator it(hash_dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && !it->is_symlink(ec)) return it->path();
  return std::nullopt;
}

bool keeps_unsent_edit(const fs::path& entry) {
  std::error_code ec;
  // symlink_status does not follow links, so a link to a directory is not entered and does not
  // count as a kept copy.
  if (!is_hash_name(entry.filename().string()) || !fs::is_directory(fs::symlink_status(entry, ec))) return false;
  const auto copy = copy_in(entry);
  return copy && OpenFileWatcher::has_unsent_edit(*copy);
}

void remove_path(const fs::path& p) {
  if (auto removed = platform::remove_entry(p.string()); !removed)
    base::diag("setup", fmt::format("Failed to remove {}: {}", p.string(), base::errno_text(removed.error())));
}

void emit_changes(OpenFileWatcher& registry, bridge::EventSink* events, platform::DirChangeBatch batch) {
  std::vector<fs::path> paths = std::move(batch.settled);
  // After an overflow the batch's own list may be incomplete, so every recorded copy is checked
  // instead; take_change drops the unchanged ones.
  if (batch.overflowed) {
    const auto recorded = registry.recorded_paths();
    paths.assign(recorded.begin(), recorded.end());
  }
  for (const auto& path : paths) {
    // Called even without a sink, so the new size and time are recorded and the change counts as
    // seen.
    auto payload = registry.take_change(path);
    if (payload && events != nullptr) events->emit("file-changed", json::to_json(*payload));
  }
}

}  // namespace

std::expected<void, std::string> prepare_opened_files_dir(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return base::sys_error(dir.string());
  struct stat st {};
  // lstat makes a link at this path fail the directory test, even when it points to a directory of
  // ours.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return std::unexpected(fmt::format("{} is not a private directory", dir.string()));
  if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return base::sys_error(dir.string());
  std::vector<fs::path> kept;
  std::vector<fs::path> others;
  std::error_code ec;
  // Sorted first, removed afterwards: has_unsent_edit needs the ".synced" record, and the listing
  // may return that record before its hash directory. Deleting during this loop could make an
  // edited copy look as if it held nothing unsent.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    (keeps_unsent_edit(it->path()) ? kept : others).push_back(it->path());
  for (const auto& p : others) {
    const auto name = p.filename().string();
    // The record of a kept copy stays with it.
    if (name.ends_with(".synced") && std::any_of(kept.begin(), kept.end(), [&](const fs::path& k) { return k.filename().string() + ".synced" == name; })) continue;
    remove_path(p);
  }
  for (const auto& k : kept) base::diag("setup", fmt::format("kept an opened file with unsent edits: {}", k.string()));
  return {};
}

void start_open_file_watcher(OpenFileWatcher& registry, bridge::EventSink* events) {
  const auto root = platform::private_temp_dir();
  if (!root) {
    base::diag("setup", fmt::format("Failed to watch brisquel directory: {}", root.error()));
    return;
  }
  const auto dir = *root / "opened-files";
  if (auto prepared = prepare_opened_files_dir(dir); !prepared) {
    base::diag("setup", fmt::format("Failed to watch brisquel directory: {}", prepared.error()));
    return;
  }
  // Set before the watcher starts, so files can be opened even if watching fails. The returns
  // above leave the directory unset, and filer_open_file refuses while it is empty.
  registry.set_dir(dir);
  // The callback keeps a reference to the registry and the raw `events` pointer, so both must
  // outlive the watcher. The registry declares its watcher last and so destroys it before the maps
  // the callback uses.
  auto watcher = platform::DirWatcher::start(dir, kSettleTime, [&registry, events](platform::DirChangeBatch batch) {
    emit_changes(registry, events, std::move(batch));
  });
  if (!watcher) {
    base::diag("setup", fmt::format("Failed to create file watcher: {}", watcher.error()));
    return;
  }
  registry.keep_watcher(std::move(*watcher));
}

}  // namespace bq::filer
