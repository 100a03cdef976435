#pragma once
// Where the program keeps its files: the configuration directory and the private runtime directory.
#include <expected>
#include <filesystem>
#include <string>

namespace bq::platform {

// $XDG_CONFIG_HOME/brisquel, else ~/.config/brisquel. Not created here.
[[nodiscard]] std::expected<std::filesystem::path, std::string> app_config_dir();

// app_config_dir(), created with mode 0700 when missing.
[[nodiscard]] std::expected<std::filesystem::path, std::string> ensure_app_config_dir();

// The per-user private directory for pane logs, opened files and the instance lock:
// $XDG_RUNTIME_DIR when set, else /tmp/brisquel-<uid> created 0700. Checked to be a real directory
// owned by us and not reachable by others, so no other user can plant files or links in it.
[[nodiscard]] std::expected<std::filesystem::path, std::string> private_temp_dir();

}  // namespace bq::platform
