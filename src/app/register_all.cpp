/*
 * Fills one command table by passing the same object to each area in turn, so an area not called
 * here contributes no commands.
 */
#include "app/register_all.hpp"

#include "app/commands.hpp"
#include "app/plugin_commands.hpp"
#include "assistant/api.hpp"
#include "connection_backend/api.hpp"
#include "credentials/api.hpp"
#include "filer/api.hpp"
#include "panes/api.hpp"
#include "settings/api.hpp"
#include "ssh_hosts/api.hpp"
#include "terminal_transform/api.hpp"
#include "transfer/api.hpp"

namespace bq::app {

void register_all(lib::CommandTable& table) {
  register_commands(table);
  register_plugin_commands(table);
  // The areas share this function name: without the qualifier the call would run bq::app's own
  // register_commands again.
  settings::register_commands(table);
  terminal_transform::register_commands(table);
  panes::register_commands(table);
  connection_backend::register_commands(table);
  ssh_hosts::register_commands(table);
  transfer::register_commands(table);
  filer::register_commands(table);
  assistant::register_commands(table);
  credentials::register_commands(table);
}

}  // namespace bq::app
