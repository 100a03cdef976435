#pragma once
// What other areas use of the output transformer: the per-pane transformer, the shared size cell, the
// settings snapshot that follows the settings store, the command rows, and the display widths of text
// in terminal columns (the log export lays its lines out by them too).
#include "terminal_transform/commands.hpp"
#include "terminal_transform/display_width.hpp"
#include "terminal_transform/follow_settings.hpp"
#include "terminal_transform/output_transformer.hpp"
#include "terminal_transform/pane_size.hpp"
#include "terminal_transform/rule_set.hpp"
