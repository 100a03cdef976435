#pragma once
#include "lib/command_table.hpp"

namespace bq::app {
// Parses the command line and runs the program: the window, or --serve [--port N]. Returns the exit code.
int run(int argc, char** argv, const lib::CommandTable& table);
}  // namespace bq::app
