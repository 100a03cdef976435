#include "connection_backend/commands.hpp"

#include "connection_backend/prompt/records.hpp"
#include "connection_backend/prompt/respond_commands.hpp"
#include "lib/record_args.hpp"

namespace bq::connection_backend {

// Rows without a body answer "not available yet: <name>" after their arguments are read.
void register_commands(lib::CommandTable& t) {
  using A = lib::ArgType;
  using lib::Mode, lib::record_reader;
  t.add({"respond_builtin_auth", Mode::Sync, {{"response", A::Record, record_reader<AuthResponse>()}}, {"broker"}, respond_builtin_auth});
  t.add({"respond_builtin_host_key", Mode::Sync, {{"response", A::Record, record_reader<HostKeyResponse>()}}, {"broker"}, respond_builtin_host_key});
  t.add({"connection_backend_capabilities", Mode::Sync, {}, {}});
  t.add({"has_active_agent_connections", Mode::Sync, {}, {"builtinTerminals"}});
}

}  // namespace bq::connection_backend
