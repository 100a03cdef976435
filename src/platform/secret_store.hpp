#pragma once
// Secrets of the current user in the desktop keyring (Secret Service, through libsecret), one entry
// per name. There is no plain-text fallback: without a keyring, storing fails. The session bus is the
// keyring's only road, so without DBUS_SESSION_BUS_ADDRESS no bus is started just to look for one.
// Errors never contain the secret.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace bq::platform {

// The stored secret, or none when there is no entry (or no keyring to hold one).
[[nodiscard]] std::expected<std::optional<std::string>, std::string> lookup_secret(std::string_view name);
[[nodiscard]] std::expected<void, std::string> store_secret(std::string_view name, std::string_view label,
                                                            std::string_view secret);
// Removes the entry. Succeeds when there is none, and when no keyring is reachable (nothing can be in it).
[[nodiscard]] std::expected<void, std::string> clear_secret(std::string_view name);

}  // namespace bq::platform
