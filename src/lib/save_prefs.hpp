#pragma once
// The last folder chosen for saving logs (save_prefs.json).
#include <mutex>
#include <optional>
#include <string>

namespace bq::lib {
struct SavePrefs {
  std::mutex mutex;
  std::optional<std::string> last_save_dir;
};
}  // namespace bq::lib
