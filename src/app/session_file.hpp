#pragma once
// session.json: the front end's last workspace, one opaque text that is stored and returned unchanged.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace bq::app {

// The stored text, or none when the directory or the file cannot be read (or it is not UTF-8).
std::optional<std::string> load_session();

// Replaces session.json with `text` (atomically; 0600 in the 0700 configuration directory).
[[nodiscard]] std::expected<void, std::string> save_session(std::string_view text);

}  // namespace bq::app
