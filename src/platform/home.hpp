#pragma once
// Home directory, user name and the "~" expansion that every area uses. Stateless; safe on any thread.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace bq::platform {

// $HOME when set and absolute, else the passwd entry of the current user. Asked anew on every call.
[[nodiscard]] std::expected<std::string, std::string> get_user_home_dir();
[[nodiscard]] std::expected<std::filesystem::path, std::string> home_dir();

// Replaces a leading "~" (alone, or followed by "/") with the home directory. "~name" is left as it
// is: it names another user's home, which we never look up, and splicing the name onto ours would
// point at the wrong directory.
[[nodiscard]] std::expected<std::string, std::string> expand_tilde(std::string_view path);

// USER, then USERNAME, then the passwd entry, else "unknown".
std::string get_os_username();

}  // namespace bq::platform
