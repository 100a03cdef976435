/*
 * Hands the result of one keyring read from a worker thread to its taker through a promise and a
 * future. The reader catches standard exceptions and then still sets the promise, so a failed read
 * arrives as no key.
 */
#include "settings/api_key_prefetch.hpp"

#include <exception>

#include "base/diag.hpp"
#include "platform/secret_store.hpp"
#include "settings/settings_file.hpp"

namespace bq::settings {

ApiKeyPrefetch::ApiKeyPrefetch(bool safe_boot) {
  std::promise<std::optional<std::string>> promise;
  answer_ = promise.get_future();
  if (safe_boot) {
    promise.set_value(std::nullopt);
    return;
  }
  reader_ = std::jthread([promise = std::move(promise)]() mutable {
    std::optional<std::string> key;
    try {
      if (auto stored = platform::lookup_secret(kApiKeyEntry); stored && stored->has_value()) key = std::move(**stored);
    } catch (const std::exception& e) {
      base::diag("settings", std::string("reading the assistant key failed: ") + e.what());
    }
    promise.set_value(std::move(key));
  });
}

// get() empties the future, so a second call finds it invalid and returns none instead of
// throwing.
std::optional<std::string> ApiKeyPrefetch::take() { return answer_.valid() ? answer_.get() : std::nullopt; }

}  // namespace bq::settings
