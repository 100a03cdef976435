#pragma once
// Starting a pane's built-in SSH session, and the starter that the pane commands reach through the
// shared state app/ registers.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "connection_backend/prompt/api.hpp"
#include "connection_backend/ssh_config/api.hpp"
#include "connection_backend/terminal/builtin_terminals.hpp"
#include "panes/api.hpp"

namespace bq::settings {
class SettingsState;
}

namespace bq::connection_backend {

struct BuiltinTerminalShared {
  std::shared_ptr<BuiltinTerminals> terminals;
  std::shared_ptr<PromptBroker> broker;
  std::shared_ptr<settings::SettingsState> settings;
  std::shared_ptr<const terminal_transform::TransformSettingsCell> transform;  // the replace rules
  NameLookup name_lookup = system_name_lookup;  // CanonicalizeHostname's lookups, on the session's thread
};

// Ends a session still registered for the pane, registers the new one and starts its task; the pane's
// program, whose end closes exactly this session. Fails only when no thread can be started.
[[nodiscard]] std::expected<std::unique_ptr<panes::PaneProgram>, std::string> start_builtin_terminal(
    const BuiltinTerminalShared& shared, const panes::BuiltinPaneStart& pane, ResolvedSshHost host,
    std::filesystem::path default_known_hosts);

// The starter of built-in panes: it resolves the alias through ~/.ssh/config, takes ~/.ssh/known_hosts
// as the default file, and starts the session. A refusal (the resolver's, a config the built-in
// client does not carry out) answers the pane command and is shown on the pane's screen as a failure
// of the session would be. It never waits for the resolver: CanonicalizeHostname's lookups are the
// session's.
[[nodiscard]] panes::BuiltinPaneStarter builtin_terminal_starter(BuiltinTerminalShared shared);

}  // namespace bq::connection_backend
