#pragma once
#include "lib/command_table.hpp"

namespace bq::assistant {
// The assistant's and the command autocomplete's commands.
void register_commands(lib::CommandTable& table);
}  // namespace bq::assistant
