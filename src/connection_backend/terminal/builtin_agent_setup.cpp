/*
 * Prepares the in-process agent in two steps that share the connection's agent key list. The
 * session first fills the list from the selected key files, before it opens the shell channel, and
 * on that channel then starts the agent on a snapshot of it. A key that fails to load does not
 * stop the first step, so an empty list is noticed only in the second.
 */
#include "connection_backend/terminal/builtin_agent_setup.hpp"

#include <fmt/format.h>

#include "base/diag.hpp"
#include "connection_backend/builtin/api.hpp"
#include "connection_backend/prompt/api.hpp"
#include "connection_backend/terminal/builtin_agent.hpp"
#include "connection_backend/terminal/builtin_terminal_session.hpp"
#include "base/messages.hpp"

namespace bq::connection_backend {

namespace {

// The error's kind, message and detail; never a pass phrase, which no error text carries.
void log_skipped(const BuiltinTerminalTask& task, std::string_view stage, const SshError& e) {
  base::diag("builtin-ssh", fmt::format("pane {}: {} error kind={} message={} detail={}", task.pane_id, stage,
                                        debug_name(e.kind), e.message, debug_detail(e.detail)));
}

}  // namespace

std::expected<void, SshError> load_builtin_agent_keys(BuiltinTerminalTask& task, BuiltinConnection& connection,
                                                      std::uint64_t session_id) {
  const auto settings = read_builtin_ssh_settings(task.settings.get());
  const auto paths = select_builtin_agent_identity_files(settings.enabled_identity_files, settings.auto_identity_files,
                                                         task.host.identity_files);
  auto& keys = connection.builtin_agent_keys();
  for (const auto& path : paths) {
    std::error_code missing;
    // The error_code overload reports a failed lookup as false instead of throwing, so an absent
    // path or a directory is passed over with no prompt and no diagnostic.
    if (!std::filesystem::is_regular_file(path, missing)) continue;
    // Whatever the reason this first try fails, the prompt below follows.
    if (load_agent_identity(keys, path, std::nullopt)) continue;
    BuiltinAuthPrompt prompt{0, session_id, task.pane_id, task.host.host, task.host.user, task.host.port,
                             BuiltinAuthPromptKind::PrivateKeyPassphrase,
                             base::text(base::Msg::AgentKeyPassphrase, path.string()), false};
    auto passphrase = request_builtin_auth_prompt(*task.events, *task.broker, std::move(prompt), task.stop.get_token());
    // Tested before the prompt's result, so that a stop ends the whole load and is not taken for
    // one cancelled key, after which the next file would prompt again.
    if (task.stop.stop_requested()) return std::unexpected(attempt_stopped());
    if (!passphrase) {
      log_skipped(task, "Builtin Agent key registration cancelled", passphrase.error());
      continue;
    }
    if (auto loaded = load_agent_identity(keys, path, passphrase->view()); !loaded) {
      log_skipped(task, "Builtin Agent key registration", loaded.error());
    }
  }
  return {};
}

std::expected<void, SshError> forward_builtin_agent(BuiltinConnection& connection, lib::OwnedThreads& threads) {
  auto keys = connection.builtin_agent_keys().snapshot();
  // With two files selected, one absent and one whose prompt was cancelled, loading succeeds with
  // nothing added, and the session fails here.
  if (keys.empty()) {
    return std::unexpected(SshError::make(SshErrorKind::Authentication, base::text(base::Msg::NoAgentKeys)));
  }
  connection.shared().use_builtin_agent = true;
  connection.shared().agent_forwarding_enabled = true;
  return connection.accept_agent_channels(run_builtin_agent(std::move(keys), threads));
}

}  // namespace bq::connection_backend
