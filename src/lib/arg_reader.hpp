#pragma once
// Reads a call's payload arguments in the command's order; the first failure ends the reading.
#include <expected>
#include <string>

#include "lib/command_table.hpp"

namespace bq::lib {

// The failure text names the argument's key and the command, then what was wrong with the value.
[[nodiscard]] std::expected<Args, std::string> read_args(const CommandSpec& spec, const Json& payload);

// The value rule of one argument type, without the key and command (used by tests and record readers).
[[nodiscard]] std::expected<Json, std::string> read_arg_value(ArgType type, const Json& value);

}  // namespace bq::lib
