#pragma once
// What app/ uses of the connection backend as a whole: its command rows. Its parts (builtin/, prompt/,
// terminal/, sftp/, ssh_config/, vocabulary/) each offer their own api.hpp.
#include "connection_backend/commands.hpp"
