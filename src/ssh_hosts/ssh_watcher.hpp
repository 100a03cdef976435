#pragma once
// The ~/.ssh watcher: announces outside changes of any file named "config" below ~/.ssh with the
// event "ssh-config-changed", and keeps the program's own edits silent. An edit pauses the watcher,
// writes, and resumes it; for one second after a resume every report is dropped, and after that a
// file counts only when it was modified after the resume.
#include <filesystem>
#include <functional>

namespace bq::ssh_hosts {

// Starts watching `ssh_dir` (500 ms debounce); `announce` runs on the watcher's thread once per
// batch that names an outside change. When the directory cannot be watched, one diagnostic line
// says so and nothing is ever announced in this process. A second call replaces the first watcher.
void setup_ssh_watcher(const std::filesystem::path& ssh_dir, std::function<void()> announce);

void pause_ssh_watcher();
void resume_ssh_watcher();

// True until one second after the last resume; the first call after that clears the deadline.
bool internal_change_pending();

// Stops the watcher (tests; the process otherwise keeps it to the end).
void stop_ssh_watcher();

}  // namespace bq::ssh_hosts
