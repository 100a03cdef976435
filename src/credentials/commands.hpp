#pragma once
#include "lib/command_table.hpp"

namespace bq::credentials {
// The saved-password store's commands and the agent dialog's key list.
void register_commands(lib::CommandTable& table);
}  // namespace bq::credentials
