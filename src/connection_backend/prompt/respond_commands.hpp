#pragma once
// The page's answers to the built-in SSH prompts. A failure answers the SshError record as an object.
#include "lib/command_table.hpp"

namespace bq::connection_backend {

lib::CommandResult respond_builtin_auth(const lib::Args& args, lib::CallContext& ctx);
lib::CommandResult respond_builtin_host_key(const lib::Args& args, lib::CallContext& ctx);

}  // namespace bq::connection_backend
