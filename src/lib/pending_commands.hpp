/*
 * Declares the registration of commands that have no body yet.
 */
#pragma once
#include "lib/command_table.hpp"

namespace bq::lib {
void register_pending_commands(CommandTable& table);
}  // namespace bq::lib
