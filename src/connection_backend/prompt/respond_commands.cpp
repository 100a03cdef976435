#include "connection_backend/prompt/respond_commands.hpp"

#include "connection_backend/prompt/prompt_broker.hpp"
#include "json/api.hpp"

namespace bq::connection_backend {

namespace {
lib::CommandResult answer(std::expected<void, SshError> result) {
  if (!result) return std::unexpected(json::to_json(result.error()));
  return lib::ok_null();
}
}  // namespace

lib::CommandResult respond_builtin_auth(const lib::Args& args, lib::CallContext& ctx) {
  // A copy the broker owns and wipes; the argument tree itself belongs to the dispatcher.
  return answer(ctx.state<PromptBroker>().respond_auth(args.record<AuthResponse>("response")));
}

lib::CommandResult respond_builtin_host_key(const lib::Args& args, lib::CallContext& ctx) {
  return answer(ctx.state<PromptBroker>().respond_host_key(args.record<HostKeyResponse>("response")));
}

}  // namespace bq::connection_backend
