#include "ssh_hosts/ssh_watcher.hpp"

#include <system_error>
#include <utility>

#include "base/diag.hpp"

namespace bq::ssh_hosts {
namespace fs = std::filesystem;
namespace {

constexpr auto kDebounce = std::chrono::milliseconds(500);
constexpr auto kSuppression = std::chrono::seconds(1);

}  // namespace

fs::file_time_type SshWatcher::last_resume() {
  const std::lock_guard lock(resume_mutex_);
  return resume_time_;
}

// One batch: an outside change when a "config" file was modified after the last resume, or when
// the kernel dropped events and anything may have changed.
void SshWatcher::judge(const platform::DirChangeBatch& batch, const std::function<void()>& announce) {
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

void SshWatcher::start(const fs::path& ssh_dir, std::function<void()> announce) {
  auto watcher = platform::DirWatcher::start(ssh_dir, kDebounce, [this, announce = std::move(announce)](auto batch) {
    judge(batch, announce);
  });
  if (!watcher) {
    base::diag("setup_ssh_watcher", "Failed to watch SSH dir: " + watcher.error());
    return;
  }
  std::unique_ptr<platform::DirWatcher> replaced;
  {
    const std::lock_guard lock(slot_mutex_);
    replaced = std::exchange(watcher_, std::move(*watcher));
  }
  // Destroyed outside every lock: its thread may be judging a batch, which takes them.
  replaced.reset();
  base::diag("setup_ssh_watcher", "SSH config file watcher started");
}

void SshWatcher::pause() {
  const std::lock_guard lock(slot_mutex_);
  if (watcher_) watcher_->pause();
}

void SshWatcher::resume() {
  const std::lock_guard slot(slot_mutex_);
  if (!watcher_) return;
  watcher_->resume();
  const std::lock_guard resume(resume_mutex_);
  resume_time_ = fs::file_time_type::clock::now();
  const std::lock_guard deadline(deadline_mutex_);
  change_deadline_ = std::chrono::steady_clock::now() + kSuppression;
}

bool SshWatcher::internal_change_pending() {
  const std::lock_guard lock(deadline_mutex_);
  if (!change_deadline_) return false;
  if (std::chrono::steady_clock::now() < *change_deadline_) return true;
  change_deadline_.reset();
  return false;
}

void SshWatcher::stop() {
  std::unique_ptr<platform::DirWatcher> stopped;
  {
    const std::lock_guard lock(slot_mutex_);
    stopped = std::move(watcher_);
  }
  // Destroyed outside every lock: its thread may be judging a batch, which takes them.
  stopped.reset();
  const std::lock_guard resume(resume_mutex_);
  resume_time_ = fs::file_time_type::min();
  const std::lock_guard deadline(deadline_mutex_);
  change_deadline_.reset();
}

}  // namespace bq::ssh_hosts
