#pragma once
// Safe boot: starting without the stored state. Asked for with --safe-boot, or by holding a Control and
// a Shift key while the program starts (read from X11 when on X11). The flag is set once per process.
#include <expected>
#include <string>

namespace bq::app {

// Only the first call takes effect; later calls change nothing.
void set_safe_boot_flag(bool on);
// False until set.
bool safe_boot_flag();

// True when `requested` (--safe-boot) or when a Control and a Shift key are held right now.
bool check_safe_boot(bool requested);

// Deletes session.json, settings.json, window-size.json, autocomplete-history.json, the logs
// directory and the keyring entry of the assistant key; keeps save_prefs.json. One line per item.
// Fails only when the configuration directory cannot be determined (then nothing is deleted).
[[nodiscard]] std::expected<void, std::string> clear_persistent_data();

}  // namespace bq::app
