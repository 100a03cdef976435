/*
 * Each body takes the parsed arguments and the call's context, and returns a value or a failure
 * text; the registration in register_commands ties it to its name.
 */
#pragma once
// The bodies of the five assistant commands.
#include "lib/command_table.hpp"

namespace bq::assistant {

lib::CommandResult stream_llm_response(const lib::Args& a, lib::CallContext& ctx);
lib::CommandResult cancel_llm_response(const lib::Args& a, lib::CallContext& ctx);
lib::CommandResult list_llm_models(const lib::Args& a, lib::CallContext& ctx);
lib::CommandResult generate_llm_autocomplete(const lib::Args& a, lib::CallContext& ctx);
lib::CommandResult cancel_llm_autocomplete(const lib::Args& a, lib::CallContext& ctx);

}  // namespace bq::assistant
