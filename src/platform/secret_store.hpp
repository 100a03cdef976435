#pragma once
// Secrets of the current user in the desktop keyring (Secret Service, through libsecret), one entry
// per name. There is no plain-text fallback: without a keyring, storing fails. The session bus is the
// keyring's only road, so without DBUS_SESSION_BUS_ADDRESS no bus is started just to look for one.
// Errors never contain the secret.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bq::platform {

// The stored secret, or none when there is no entry (or no keyring to hold one).
[[nodiscard]] std::expected<std::optional<std::string>, std::string> lookup_secret(std::string_view name);
[[nodiscard]] std::expected<void, std::string> store_secret(std::string_view name, std::string_view label,
                                                            std::string_view secret);
// Removes the entry. Succeeds when there is none, and when no keyring is reachable (nothing can be in it).
[[nodiscard]] std::expected<void, std::string> clear_secret(std::string_view name);

// Saved terminal passwords: one keyring item per password, found by its target (host, user, port; port
// 0 for a local shell) and its place `seq`, and carrying the prompt it answered (not a secret). Items
// are listed by their attributes alone, so a listing never unlocks a secret.
struct SavedPasswordTarget {
  std::string host;
  std::string user;
  std::uint16_t port = 0;
  bool operator==(const SavedPasswordTarget&) const = default;
};
struct SavedPasswordItem {
  SavedPasswordTarget target;
  std::string prompt;
  std::uint32_t seq = 0;
};
// The items of one target, or of every target when none is given, in no particular order. Fails when
// no keyring is reachable, as when the keyring refuses: "none" would be a claim about a store not read.
[[nodiscard]] std::expected<std::vector<SavedPasswordItem>, std::string> list_saved_passwords(
    const std::optional<SavedPasswordTarget>& target);
// The password of one item; none when the item has gone.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> read_saved_password(const SavedPasswordTarget& target,
                                                                                       std::uint32_t seq);
// Fails with a clear error when no keyring is reachable: never stored anywhere else.
[[nodiscard]] std::expected<void, std::string> store_saved_password(const SavedPasswordItem& item, std::string_view password);
// Removes every item of the target.
[[nodiscard]] std::expected<void, std::string> clear_saved_passwords(const SavedPasswordTarget& target);

}  // namespace bq::platform
