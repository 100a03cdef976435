#pragma once
#include "lib/command_table.hpp"

namespace bq::lib {
// The window's own services that the page calls by "plugin:<name>|<call>": the clipboard's text and the link opener.
void register_plugin_commands(CommandTable& table);
}  // namespace bq::lib
