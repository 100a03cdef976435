#include "app/register_all.hpp"

#include "app/commands.hpp"
#include "app/plugin_commands.hpp"
#include "assistant/commands.hpp"
#include "connection_backend/commands.hpp"
#include "credentials/commands.hpp"
#include "filer/commands.hpp"
#include "panes/commands.hpp"
#include "settings/commands.hpp"
#include "ssh_hosts/commands.hpp"
#include "transfer/commands.hpp"

namespace bq::app {

void register_all(lib::CommandTable& table) {
  register_commands(table);
  register_plugin_commands(table);
  settings::register_commands(table);
  panes::register_commands(table);
  connection_backend::register_commands(table);
  ssh_hosts::register_commands(table);
  transfer::register_commands(table);
  filer::register_commands(table);
  assistant::register_commands(table);
  credentials::register_commands(table);
}

}  // namespace bq::app
