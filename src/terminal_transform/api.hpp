#pragma once
// What other areas use of the output transformer: the per-pane transformer, the shared size cell and
// the settings snapshot that the settings store publishes.
#include "terminal_transform/output_transformer.hpp"
#include "terminal_transform/pane_size.hpp"
#include "terminal_transform/rule_set.hpp"
