#pragma once
#include "lib/command_table.hpp"

namespace bq::ssh_hosts {
// The commands of the ~/.ssh area: hosts and folders, the integrity check, key tools, the start-up check.
void register_commands(lib::CommandTable& table);
}  // namespace bq::ssh_hosts
