#pragma once
#include "lib/command_table.hpp"

namespace bq::ssh_hosts {
// The commands of the ~/.ssh area that are built so far.
void register_commands(lib::CommandTable& table);
}  // namespace bq::ssh_hosts
