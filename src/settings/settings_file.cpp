/*
 * Loads the settings at start and stores them on each save, dividing one record between
 * settings.json and the system keyring. Reading reports no error: whatever cannot be read leaves
 * the defaults, and a file that is present but unusable is flagged in the result. Storing asks
 * SettingsState whether such a file still waits to be kept, copies it aside, replaces the file,
 * and only then touches the keyring. A failure at one step ends the save there, so a keyring error
 * is returned with the new file already in place.
 */
#include "settings/settings_file.hpp"

#include <system_error>

#include <fmt/format.h>

#include "base/diag.hpp"
#include "json/api.hpp"
#include "platform/atomic_file.hpp"
#include "platform/paths.hpp"
#include "platform/secret_store.hpp"

namespace bq::settings {
namespace {

constexpr std::string_view kApiKeyLabel = "Brisquel assistant API key";

// The key as the keyring holds it, or `fallback` when it holds none or cannot be read.
std::string api_key_or(std::string fallback, ApiKeyPrefetch* prefetched) {
  // A prefetch has the last word: when it brings no key the fallback is used, without a second
  // lookup here.
  if (prefetched != nullptr) {
    auto key = prefetched->take();
    return key ? std::move(*key) : fallback;
  }
  // The outer layer tells whether the lookup worked, the inner one whether an entry exists.
  auto stored = platform::lookup_secret(kApiKeyEntry);
  if (stored && stored->has_value()) return std::move(**stored);
  return fallback;
}

// Hand edits of a file we could not read are kept once, beside it, before the first save replaces it.
std::expected<void, std::string> keep_unreadable_copy(const std::filesystem::path& dir) {
  std::error_code ec;
  const auto file = dir / kSettingsFileName;
  // With no file there is nothing to lose, so this counts as success and the caller clears its
  // mark.
  if (!std::filesystem::exists(file, ec)) return {};
  std::filesystem::copy_file(file, dir / kUnreadableCopyName, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected(fmt::format("could not keep the unreadable {} as {}: {}", kSettingsFileName,
                                             kUnreadableCopyName, ec.message()));
  return {};
}

}  // namespace

StartupSettings read_settings_at_start(bool safe_boot, ApiKeyPrefetch* key) {
  StartupSettings out{default_app_settings(), false};
  if (safe_boot) return out;
  auto dir = platform::app_config_dir();
  if (!dir) return out;
  const auto path = *dir / kSettingsFileName;
  std::error_code ec;
  // Checked apart from the read, because a failed read alone does not tell a missing file, which
  // is normal on a first start, from one that must be kept.
  const bool present = std::filesystem::exists(path, ec);
  auto text = platform::read_file(path);
  // Read errors and parse errors end up in the same expected, so one branch below handles both.
  auto parsed = text ? json::from_text<AppSettings>(*text) : std::unexpected(text.error());
  if (parsed) {
    out.settings = std::move(*parsed);
  } else {
    out.unreadable_file = present;
  }
  // A file written before the key moved to the keyring may still hold it; the keyring wins.
  out.settings.llm_api_key = api_key_or(std::move(out.settings.llm_api_key), key);
  return out;
}

std::expected<void, std::string> store_settings(SettingsState& state, const AppSettings& settings,
                                                const platform::AtomicWriteOptions& write_options) {
  const std::string& key = settings.llm_api_key;
  const std::string text = serialize(settings, SettingsTarget::File);

  auto dir = platform::ensure_app_config_dir();
  if (!dir) return std::unexpected(dir.error());
  // The copy must succeed before the old file is replaced. If it fails, the mark stays set and the
  // next save tries again; once it is made, later saves skip this step and cannot overwrite the
  // copy with a good file.
  if (state.unreadable_file_pending()) {
    if (auto kept = keep_unreadable_copy(*dir); !kept) return kept;
    state.unreadable_file_kept();
  }
  if (auto written = platform::write_file_atomically(*dir / kSettingsFileName, text, write_options); !written) return written;
  // An emptied key has to remove the entry: the keyring wins at start, so an entry left behind
  // would bring the old key back.
  auto stored = key.empty() ? platform::clear_secret(kApiKeyEntry) : platform::store_secret(kApiKeyEntry, kApiKeyLabel, key);
  if (!stored) return std::unexpected(fmt::format("the assistant key was not saved: {}", stored.error()));
  base::diag("save_settings", "Settings saved");
  return {};
}

void forget_api_key() { (void)platform::clear_secret(kApiKeyEntry); }

}  // namespace bq::settings
