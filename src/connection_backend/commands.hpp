#pragma once
#include "lib/command_table.hpp"

namespace bq::connection_backend {
// The built-in SSH client's commands: prompt answers, backend capabilities, agent use, connection checks.
void register_commands(lib::CommandTable& table);
}  // namespace bq::connection_backend
