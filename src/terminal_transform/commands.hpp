#pragma once
// The output transformer's command rows.
#include "lib/command_table.hpp"

namespace bq::terminal_transform {

void register_commands(lib::CommandTable& table);

}  // namespace bq::terminal_transform
