#pragma once
// The ~/.ssh watcher: announces outside changes of any file named "config" below ~/.ssh with the
// event "ssh-config-changed", and keeps the program's own edits silent. An edit pauses the watcher,
// writes, and resumes it; for one second after a resume every report is dropped, and after that a
// file counts only when it was modified after the resume. The application holds one, created at
// start; every editing command reaches it through its call. A config file whose real place is
// outside ~/.ssh (a link into a dotfiles directory, or an Include of a file elsewhere) is watched
// at that place too, so a hand edit made there is announced as well.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/dir_watcher.hpp"

namespace bq::ssh_hosts {

class SshWatcher {
public:
  SshWatcher() = default;
  ~SshWatcher() { stop(); }
  SshWatcher(const SshWatcher&) = delete;
  SshWatcher& operator=(const SshWatcher&) = delete;

  // Starts watching `ssh_dir` (500 ms debounce); `announce` runs on the watcher's thread once per
  // batch that names an outside change. When the directory cannot be watched, one diagnostic line
  // says so and nothing is announced. A second call replaces the first watch.
  void start(const std::filesystem::path& ssh_dir, std::function<void()> announce);

  void pause();
  void resume();

  // True until one second after the last resume; the first call after that clears the deadline.
  bool internal_change_pending();

  // Ends the watch and forgets the last resume; the destructor does it too.
  void stop();

private:
  void judge(const platform::DirChangeBatch& batch, const std::function<void()>& announce);
  // Watches the directories of the config files whose real place lies outside ~/.ssh, each once.
  void watch_outside_configs();
  bool is_outside_config(const std::filesystem::path& path);
  std::filesystem::file_time_type last_resume();

  // Lock order where they nest: slot, then resume time, then deadline.
  std::mutex slot_mutex_;
  std::unique_ptr<platform::DirWatcher> watcher_;
  std::filesystem::path ssh_dir_;
  std::mutex outside_mutex_;
  std::set<std::string> outside_configs_;  // real paths, outside ~/.ssh
  std::mutex resume_mutex_;
  std::filesystem::file_time_type resume_time_ = std::filesystem::file_time_type::min();  // before any file's time
  std::mutex deadline_mutex_;
  std::optional<std::chrono::steady_clock::time_point> change_deadline_;
};

}  // namespace bq::ssh_hosts
