#pragma once
#include "lib/command_table.hpp"

namespace bq::app {
// Every area's command table. The program and the command-table test both register through this.
void register_all(lib::CommandTable& table);
}  // namespace bq::app
