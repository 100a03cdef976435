#pragma once
#include "lib/command_table.hpp"

namespace bq::filer {
// The file panes' listing and file operations, remote-file editing, pickers and host probes.
void register_commands(lib::CommandTable& table);
}  // namespace bq::filer
