#include "ssh_hosts/commands.hpp"

#include "settings/json/api.hpp"
#include "settings/settings_state.hpp"
#include "ssh_hosts/startup_requirements.hpp"

namespace bq::ssh_hosts {

void register_commands(lib::CommandTable& t) {
  using lib::Mode;
  t.add({"check_startup_requirements", Mode::Sync, {}, {"settingsState"},
         [](const lib::Args&, lib::CallContext& ctx) -> lib::CommandResult {
           // Only the settings are read under the lock; the probes run after it is released.
           const bool builtin_only = ctx.state<settings::SettingsState>().read([](const settings::AppSettings& s) {
             return s.terminal_backend == settings::TerminalBackend::Builtin && s.file_transfer_backend == "builtin";
           });
           return settings::json::to_json(check_startup_requirements({.probe_ssh = !builtin_only}));
         }});
}

}  // namespace bq::ssh_hosts
