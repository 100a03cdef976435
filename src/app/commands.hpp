#pragma once
#include "lib/command_table.hpp"

namespace bq::app {
// The application core's own commands: app info, platform, user, demo mode, logging, quitting.
void register_commands(lib::CommandTable& table);
}  // namespace bq::app
