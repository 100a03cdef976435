/*
 * Maps the application settings to the values a built-in connection starts with, using one
 * function for both the live state and the defaults.
 */
#include "connection_backend/builtin/builtin_ssh_settings.hpp"

#include "settings/api.hpp"

namespace bq::connection_backend {

BuiltinSshSettings read_builtin_ssh_settings(const settings::SettingsState* state) {
  // Builds both lists as new vectors, so the result keeps no reference into the settings.
  const auto pick = [](const settings::AppSettings& s) {
    return BuiltinSshSettings{s.agent_backend == settings::AgentBackend::Builtin,
                              {s.builtin_agent_enabled_identity_files.begin(), s.builtin_agent_enabled_identity_files.end()},
                              {s.builtin_agent_auto_identity_files.begin(), s.builtin_agent_auto_identity_files.end()}};
  };
  if (state == nullptr) return pick(settings::default_app_settings());
  return state->read(pick);
}

}  // namespace bq::connection_backend
