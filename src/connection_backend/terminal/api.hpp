#pragma once
// What other areas use of the built-in SSH terminals: the running sessions, the starter that the pane
// commands reach, and the backend pairs that the capability command lists.
#include "connection_backend/terminal/backend_capability.hpp"
#include "connection_backend/terminal/builtin_terminals.hpp"
#include "connection_backend/terminal/start_builtin_terminal.hpp"
