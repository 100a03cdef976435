#pragma once
// The in-process agent's part of a built-in session: loading its keys when the session connects, and
// turning agent forwarding on for them when the shell channel is opened.
#include <cstdint>
#include <expected>

#include "connection_backend/builtin/api.hpp"
#include "connection_backend/vocabulary/api.hpp"
#include "lib/owned_threads.hpp"

namespace bq::connection_backend {

struct BuiltinTerminalTask;

// Loads the key files switched on for the in-process agent (every enabled file, and each auto file
// that the host's IdentityFile list names) into the connection's agent key list. A key that needs a
// pass phrase is asked for it once; a cancelled prompt or a key that still cannot be read is skipped
// with one diagnostic line. Fails only when the pane let the session go while a prompt waited.
[[nodiscard]] std::expected<void, SshError> load_builtin_agent_keys(BuiltinTerminalTask& task,
                                                                    BuiltinConnection& connection,
                                                                    std::uint64_t session_id);

// Starts the in-process agent on the keys loaded and lets the server's agent channels of this hop reach
// it, each stream served on a thread that `threads` owns. Without any key the session fails:
// forwarding an empty agent would only hide the mistake.
[[nodiscard]] std::expected<void, SshError> forward_builtin_agent(BuiltinConnection& connection,
                                                                  lib::OwnedThreads& threads);

}  // namespace bq::connection_backend
