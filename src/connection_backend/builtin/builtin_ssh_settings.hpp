#pragma once
// The settings a built-in connection reads when it starts: whether the program's own agent is used, and
// that agent's two key-file lists. Read once, at the start: a change applies to later connections.
#include <filesystem>
#include <vector>

namespace bq::settings {
class SettingsState;
}

namespace bq::connection_backend {

struct BuiltinSshSettings {
  bool builtin_agent = false;
  std::vector<std::filesystem::path> enabled_identity_files;
  std::vector<std::filesystem::path> auto_identity_files;
};

// From the settings in force; the defaults when there is no settings state.
BuiltinSshSettings read_builtin_ssh_settings(const settings::SettingsState* state);

}  // namespace bq::connection_backend
