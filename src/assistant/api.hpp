#pragma once
// What app/ uses of the assistant area: its command rows.
#include "assistant/commands.hpp"
