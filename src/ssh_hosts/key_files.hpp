#pragma once
// Key files as the host and key dialogs see them: which of a pair exist, the picker of an
// IdentityFile, and the key paths a host block names.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_handle.hpp"

namespace bq::ssh_hosts {

// `key_path` as given when the private file exists, then `key_path` + ".pub" when the public one does.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> check_existing_ssh_key_files(std::string_view key_path);

// The open-file dialog, started in `initial_dir` ("~/" expanded) or ~/.ssh; none when cancelled;
// platform::kNoFileDialogs when this run has no window.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> pick_ssh_key_file(platform::AppHandle& app, const std::optional<std::string>& initial_dir);

// The resolved IdentityFile paths of one host block, one per IdentityFile line with a value, in order.
std::vector<std::string> identity_files_in_block(std::string_view block, const std::filesystem::path& home,
                                                 const std::optional<std::filesystem::path>& ssh_dir);

}  // namespace bq::ssh_hosts
