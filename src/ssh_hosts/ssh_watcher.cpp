#include "ssh_hosts/ssh_watcher.hpp"

#include <system_error>
#include <utility>

#include "base/diag.hpp"
#include "ssh_hosts/config_read.hpp"
#include "ssh_hosts/host_tree_reader.hpp"
#include "ssh_hosts/ssh_paths.hpp"

namespace bq::ssh_hosts {
namespace fs = std::filesystem;
namespace {

constexpr auto kDebounce = std::chrono::milliseconds(500);
constexpr auto kSuppression = std::chrono::seconds(1);

// The real paths of the config files ssh reads, and of those named "config" below ~/.ssh, that lie
// outside ~/.ssh: a link's target, or a file an Include names elsewhere.
std::set<std::string> outside_config_files(const fs::path& ssh_dir) {
  VisitedFiles read;
  (void)parse_ssh_config_file(ssh_dir / "config", ssh_dir, ssh_dir.parent_path(), read, InvalidBytes::Show);
  std::vector<fs::path> found;
  (void)find_config_files(ssh_dir, found);
  for (const auto& file : found) read.insert(canonical_key(file));
  const fs::path real_ssh_dir = canonical_key(ssh_dir);
  std::set<std::string> outside;
  for (const auto& key : read) {
    if (!strip_dir_prefix(fs::path(key), real_ssh_dir)) outside.insert(key);
  }
  return outside;
}

}  // namespace

bool SshWatcher::is_outside_config(const fs::path& path) {
  const std::lock_guard lock(outside_mutex_);
  return outside_configs_.contains(path.string());
}

void SshWatcher::watch_outside_configs() {
  fs::path ssh_dir;
  {
    const std::lock_guard lock(slot_mutex_);
    ssh_dir = ssh_dir_;
  }
  if (ssh_dir.empty()) return;
  auto outside = outside_config_files(ssh_dir);
  std::set<fs::path> dirs;
  {
    const std::lock_guard lock(outside_mutex_);
    for (const auto& file : outside) {
      if (!outside_configs_.contains(file)) dirs.insert(fs::path(file).parent_path());
    }
    outside_configs_.insert(outside.begin(), outside.end());
  }
  const std::lock_guard lock(slot_mutex_);
  if (!watcher_) return;
  for (const auto& dir : dirs) {
    if (auto watched = watcher_->watch_now(dir); !watched) base::diag("setup_ssh_watcher", "Failed to watch " + watched.error());
  }
}

fs::file_time_type SshWatcher::last_resume() {
  const std::lock_guard lock(resume_mutex_);
  return resume_time_;
}

// One batch: an outside change when a "config" file was modified after the last resume, or when
// the kernel dropped events and anything may have changed.
void SshWatcher::judge(const platform::DirChangeBatch& batch, const std::function<void()>& announce) {
  // A batch may bring a new link or Include: the files it leads to are watched from now on.
  watch_outside_configs();
  const auto counts = [&](const fs::path& path) { return path.filename() == "config" || is_outside_config(path); };
  bool names_config = batch.overflowed;
  for (const auto& path : batch.paths) names_config = names_config || counts(path);
  if (!names_config || internal_change_pending()) return;
  if (batch.overflowed) {
    announce();
    return;
  }
  const auto since = last_resume();
  for (const auto& path : batch.paths) {
    if (!counts(path)) continue;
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
    ssh_dir_ = ssh_dir;
  }
  {
    const std::lock_guard lock(outside_mutex_);
    outside_configs_.clear();
  }
  watch_outside_configs();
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
    ssh_dir_.clear();
  }
  // Destroyed outside every lock: its thread may be judging a batch, which takes them.
  stopped.reset();
  const std::lock_guard resume(resume_mutex_);
  resume_time_ = fs::file_time_type::min();
  const std::lock_guard deadline(deadline_mutex_);
  change_deadline_.reset();
}

}  // namespace bq::ssh_hosts
