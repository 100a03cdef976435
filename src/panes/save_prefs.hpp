#pragma once
// The last folder chosen for saving logs, kept in save_prefs.json across runs.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace bq::panes {

struct SavePrefs {
  std::mutex mutex;
  std::optional<std::string> last_save_dir;
};

// save_prefs.json's `last_save_dir` when it is a string naming an existing directory now; else none.
// Never fails and prints nothing.
std::optional<std::string> load_save_prefs();

// Writes {"last_save_dir": dir} to save_prefs.json. Never fails: a failure is swallowed.
void write_save_prefs(const std::filesystem::path& dir);

}  // namespace bq::panes
