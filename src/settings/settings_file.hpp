#pragma once
// settings.json and the assistant key: read once at start, written whole on every save. The file never
// holds the key; the key lives in the system keyring.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/atomic_file.hpp"
#include "settings/api_key_prefetch.hpp"
#include "settings/settings_state.hpp"

namespace bq::settings {

inline constexpr std::string_view kSettingsFileName = "settings.json";
inline constexpr std::string_view kUnreadableCopyName = "settings.json.invalid";
inline constexpr std::string_view kApiKeyEntry = "llm_api_key";  // the keyring entry's name

struct StartupSettings {
  AppSettings settings;
  bool unreadable_file = false;  // settings.json is there but could not be read
};

// The start-up read: defaults on safe boot (nothing opened) or when the file is missing or invalid,
// silently. Outside safe boot the key comes from the keyring even then, so the next save keeps it:
// from `key` when the read was started earlier, else read here.
StartupSettings read_settings_at_start(bool safe_boot, ApiKeyPrefetch* key = nullptr);

// What save_settings stores once the record is in force (SettingsWriter calls it off the event loop):
// the file (atomically, 0600, in the 0700 configuration directory; an unreadable old file is first kept
// beside it), then the key in the keyring. `write_options` lets tests interrupt the write before its
// rename.
[[nodiscard]] std::expected<void, std::string> store_settings(SettingsState& state, const AppSettings& settings,
                                                              const platform::AtomicWriteOptions& write_options = {});

// Removes the keyring entry of the assistant key (safe boot). Failures are ignored.
void forget_api_key();

}  // namespace bq::settings
