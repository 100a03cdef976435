#pragma once
#include "lib/command_table.hpp"

namespace bq::app {
// The window's own services that the page calls by "plugin:<name>|<call>": the clipboard's text and the link opener.
void register_plugin_commands(lib::CommandTable& table);
}  // namespace bq::app
