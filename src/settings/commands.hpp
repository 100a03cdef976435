#pragma once
#include "lib/command_table.hpp"

namespace bq::settings {
// load_settings and save_settings.
void register_commands(lib::CommandTable& table);
}  // namespace bq::settings
