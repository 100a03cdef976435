/*
 * Decides whether this start discards stored state, remembers that decision for the process, and
 * does the clearing. The check only answers; the caller must set the flag and clear before
 * anything reads the stored files. Clearing goes item by item, and a failed deletion is logged
 * without stopping the rest.
 */
#include "app/safe_boot.hpp"

#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "base/diag.hpp"
#include "json/writer.hpp"
#include "platform/keyboard_state.hpp"
#include "platform/paths.hpp"
#include "settings/api.hpp"

namespace bq::app {
namespace {

std::atomic<int> g_safe_boot{-1};  // -1: never set

std::string quoted(const std::filesystem::path& p) { return json::quote(p.string()); }

}  // namespace

void set_safe_boot_flag(bool on) {
  int unset = -1;
  // The exchange succeeds only from -1, so after a first call with true, a later false leaves 1 in
  // place.
  g_safe_boot.compare_exchange_strong(unset, on ? 1 : 0);
}

bool safe_boot_flag() { return g_safe_boot.load() == 1; }

bool check_safe_boot(bool requested) {
  if (requested) {
    base::diag("check_safe_boot", "Safe boot mode requested (--safe-boot)");
    return true;
  }
  if (platform::control_and_shift_held()) {
    base::diag("check_safe_boot", "Safe boot mode detected (Ctrl+Shift)");
    return true;
  }
  return false;
}

std::expected<void, std::string> clear_persistent_data() {
  auto dir = platform::app_config_dir();
  if (!dir) return std::unexpected(dir.error());
  std::error_code ec;
  if (!std::filesystem::exists(*dir, ec)) {
    base::diag("clear_persistent_data", "Config dir does not exist: " + quoted(*dir));
    return {};
  }
  constexpr std::array<const char*, 4> kFiles{"session.json", "settings.json", "window-size.json",
                                              "autocomplete-history.json"};
  for (const char* name : kFiles) {
    const auto path = *dir / name;
    // symlink_status does not follow links, so a dangling link still counts as present and is
    // removed itself, not its target.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) continue;
    // The directory test comes first because remove would also delete an empty directory.
    if (std::filesystem::is_directory(std::filesystem::symlink_status(path, ec)) || !std::filesystem::remove(path, ec) || ec) {
      const auto why = ec ? ec.message() : std::string("Is a directory");
      base::diag("clear_persistent_data", "Failed to clear " + quoted(path) + ": " + why);
    } else {
      base::diag("clear_persistent_data", "Cleared: " + quoted(path));
    }
  }
  const auto logs = *dir / "logs";
  if (std::filesystem::exists(std::filesystem::symlink_status(logs, ec))) {
    // If logs is a symbolic link, remove_all deletes the link and leaves the directory it points
    // to.
    std::filesystem::remove_all(logs, ec);
    if (ec) base::diag("clear_persistent_data", "Failed to clear logs: " + ec.message());
    else base::diag("clear_persistent_data", "Cleared logs directory");
  }
  settings::forget_api_key();
  base::diag("clear_persistent_data", "Persistent data cleared successfully");
  return {};
}

}  // namespace bq::app
