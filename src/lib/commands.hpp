#pragma once
#include "lib/command_table.hpp"

namespace bq::lib {
// The application core's own commands: app info, platform, user, demo mode, logging, quitting.
void register_commands(CommandTable& table);
// Escapes control characters so a page's line stays one diagnostic line.
std::string one_line(std::string_view text);
}  // namespace bq::lib
