#pragma once
// The saved terminal passwords, kept only in the system keyring. A target's passwords stand in the
// order they were saved: saving appends and only a whole target is ever deleted, so a place in the
// list of prompts keeps naming the same password for as long as the page holds that list.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "credentials/records.hpp"
#include "platform/secret_store.hpp"

namespace bq::credentials {

using Target = platform::SavedPasswordTarget;

// The prompts of the target's passwords, in saved order.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> saved_password_prompts(const Target& target);
// The password at `index` of that order; the caller wipes it after use.
[[nodiscard]] std::expected<std::string, std::string> saved_password_at(const Target& target, std::uint32_t index);
[[nodiscard]] std::expected<bool, std::string> is_password_duplicate(const Target& target, std::string_view password);
// Appends the password; a password the target already has is not stored twice. Fails without a keyring.
[[nodiscard]] std::expected<void, std::string> save_password(const Target& target, std::string_view password,
                                                            std::string_view prompt);
// Every target with its number of passwords, ordered by host, user and port.
[[nodiscard]] std::expected<std::vector<SavedPasswordEntry>, std::string> password_entries();
[[nodiscard]] std::expected<void, std::string> delete_password_entry(const Target& target);

}  // namespace bq::credentials
