#pragma once
// The shared state that the pane commands receive as `state`: the pane registry.
#include "panes/pane_registry.hpp"

namespace bq::panes {
using AppState = PaneRegistry;
}  // namespace bq::panes
