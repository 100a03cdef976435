/*
 * Gathers the commands of every area into one table and hands it to the run call, whose result
 * becomes the exit code.
 */
#include "assistant/commands.hpp"
#include "lib/commands.hpp"
#include "lib/pending_commands.hpp"
#include "lib/plugin_commands.hpp"
#include "lib/run.hpp"
#include "panes/commands.hpp"
#include "panes/log_commands.hpp"
#include "settings/commands.hpp"
#include "ssh_hosts/commands.hpp"

int main(int argc, char** argv) {
  // Lives on main's stack, so it stays valid until run returns.
  bq::lib::CommandTable table;
  bq::lib::register_commands(table);
  bq::lib::register_plugin_commands(table);
  bq::settings::register_commands(table);
  bq::panes::register_commands(table);
  bq::panes::register_log_commands(table);
  bq::ssh_hosts::register_commands(table);
  bq::assistant::register_commands(table);
  bq::lib::register_pending_commands(table);
  return bq::lib::run(argc, argv, table);
}
