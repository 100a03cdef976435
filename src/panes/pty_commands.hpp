#pragma once
// Bodies of the commands that start a pane's program and talk to it.
#include "lib/command_table.hpp"

namespace bq::panes {
lib::CommandResult init_pty(const lib::Args& a, lib::CallContext& ctx);
lib::CommandResult reconnect_pane(const lib::Args& a, lib::CallContext& ctx);
lib::CommandResult pty_write(const lib::Args& a, lib::CallContext& ctx);
lib::CommandResult set_pty_size(const lib::Args& a, lib::CallContext& ctx);
}  // namespace bq::panes
