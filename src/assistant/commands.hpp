/*
 * Adds the assistant's commands to the table passed in.
 */
#pragma once
#include "lib/command_table.hpp"

namespace bq::assistant {
void register_commands(lib::CommandTable& t);
}  // namespace bq::assistant
