#pragma once
#include "lib/command_table.hpp"

namespace bq::transfer {
// Uploads, downloads, their conflict checks and cancel_transfer.
void register_commands(lib::CommandTable& table);
}  // namespace bq::transfer
