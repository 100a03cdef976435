#pragma once
#include "lib/command_table.hpp"

namespace bq::panes {
// The pane, PTY and pane-log commands.
void register_commands(lib::CommandTable& table);
}  // namespace bq::panes
