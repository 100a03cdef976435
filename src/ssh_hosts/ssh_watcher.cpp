#include "ssh_hosts/ssh_watcher.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "base/diag.hpp"
#include "platform/dir_watcher.hpp"

namespace bq::ssh_hosts {
namespace fs = std::filesystem;
namespace {

constexpr auto kDebounce = std::chrono::milliseconds(500);
constexpr auto kSuppression = std::chrono::seconds(1);

// Lock order where they nest: slot, then resume time, then deadline.
std::mutex slot_mutex;
std::unique_ptr<platform::DirWatcher> watcher_slot;
std::mutex resume_mutex;
fs::file_time_type resume_time = fs::file_time_type::min();  // before any file's time
std::mutex deadline_mutex;
std::optional<std::chrono::steady_clock::time_point> change_deadline;

fs::file_time_type last_resume() {
  const std::lock_guard lock(resume_mutex);
  return resume_time;
}

// One batch: an outside change when a "config" file was modified after the last resume, or when
// the kernel dropped events and anything may have changed.
void judge(const platform::DirChangeBatch& batch, const std::function<void()>& announce) {
  bool names_config = batch.overflowed;
  for (const auto& path : batch.paths) names_config = names_config || path.filename() == "config";
  if (!names_config || internal_change_pending()) return;
  if (batch.overflowed) {
    announce();
    return;
  }
  const auto since = last_resume();
  for (const auto& path : batch.paths) {
    if (path.filename() != "config") continue;
    std::error_code ec;
    const auto modified = fs::last_write_time(path, ec);  // follows links
    if (ec || !fs::is_regular_file(path, ec)) continue;
    if (modified > since) {
      announce();
      return;
    }
  }
}

}  // namespace

void setup_ssh_watcher(const fs::path& ssh_dir, std::function<void()> announce) {
  auto watcher = platform::DirWatcher::start(ssh_dir, kDebounce, [announce = std::move(announce)](auto batch) {
    judge(batch, announce);
  });
  if (!watcher) {
    base::diag("setup_ssh_watcher", "Failed to watch SSH dir: " + watcher.error());
    return;
  }
  {
    const std::lock_guard lock(slot_mutex);
    watcher_slot = std::move(*watcher);
  }
  base::diag("setup_ssh_watcher", "SSH config file watcher started");
}

void pause_ssh_watcher() {
  const std::lock_guard lock(slot_mutex);
  if (watcher_slot) watcher_slot->pause();
}

void resume_ssh_watcher() {
  const std::lock_guard slot(slot_mutex);
  if (!watcher_slot) return;
  watcher_slot->resume();
  const std::lock_guard resume(resume_mutex);
  resume_time = fs::file_time_type::clock::now();
  const std::lock_guard deadline(deadline_mutex);
  change_deadline = std::chrono::steady_clock::now() + kSuppression;
}

bool internal_change_pending() {
  const std::lock_guard lock(deadline_mutex);
  if (!change_deadline) return false;
  if (std::chrono::steady_clock::now() < *change_deadline) return true;
  change_deadline.reset();
  return false;
}

void stop_ssh_watcher() {
  std::unique_ptr<platform::DirWatcher> stopped;
  {
    const std::lock_guard lock(slot_mutex);
    stopped = std::move(watcher_slot);
  }
  // Destroyed outside every lock: its thread may be judging a batch, which takes them.
  stopped.reset();
  const std::lock_guard resume(resume_mutex);
  resume_time = fs::file_time_type::min();
  const std::lock_guard deadline(deadline_mutex);
  change_deadline.reset();
}

}  // namespace bq::ssh_hosts
