/*
 * Fills the command table with the built-in SSH client's entries, each tying a name and its
 * arguments to a handler. Two entries pass the page's prompt answers to handlers defined
 * elsewhere; the other two take no arguments and answer from inline lambdas.
 */
#include "connection_backend/commands.hpp"

#include "connection_backend/prompt/api.hpp"
#include "connection_backend/terminal/api.hpp"
#include "json/api.hpp"
#include "lib/record_args.hpp"

namespace bq::connection_backend {

void register_commands(lib::CommandTable& t) {
  using A = lib::ArgType;
  using lib::Mode, lib::record_reader;
  t.add({"respond_builtin_auth", Mode::Sync, {{"response", A::Record, record_reader<AuthResponse>()}}, {"broker"}, respond_builtin_auth});
  t.add({"respond_builtin_host_key", Mode::Sync, {{"response", A::Record, record_reader<HostKeyResponse>()}}, {"broker"}, respond_builtin_host_key});
  t.add({"connection_backend_capabilities", Mode::Sync, {}, {}, [](const lib::Args&, lib::CallContext&) -> lib::CommandResult {
           const auto all = backend_capabilities();
           // Copied element by element into a vector, so the reply is a JSON list whatever kind of
           // range backend_capabilities() returns.
           return json::to_json(std::vector<BackendCapability>(all.begin(), all.end()));
         }});
  // Counts the registered built-in panes that use an agent, connected or not.
  t.add({"has_active_agent_connections", Mode::Sync, {}, {"builtinTerminals"},
         [](const lib::Args&, lib::CallContext& ctx) -> lib::CommandResult {
           return Json(ctx.state<BuiltinTerminals>().any_uses_agent());
         }});
}

}  // namespace bq::connection_backend
