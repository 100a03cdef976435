#pragma once
// What app/ uses of the ~/.ssh tools: their command rows and the watcher that announces outside edits.
#include "ssh_hosts/commands.hpp"
#include "ssh_hosts/ssh_watcher.hpp"
