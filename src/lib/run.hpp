#pragma once
#include "lib/command_table.hpp"

namespace bq::lib {
// Parses the command line and runs the program: the window, or --serve [--port N]. Returns the exit code.
int run(int argc, char** argv, const CommandTable& table);
}  // namespace bq::lib
