#pragma once
// The commands that change the set of panes. Each answers the grid: the ordered ids and a shape.
#include <cstdint>
#include <span>

#include "panes/app_state.hpp"
#include "panes/records.hpp"

namespace bq::panes {

// rows = the largest divisor of `count` not above its square root, cols = count / rows; (0, 0) for 0.
GridConfig grid_shape(std::size_t count);

// A new pane at the end, with the next id that is not live; no pane when all 256 ids are live.
GridConfig open_pane(AppState& state);
// A new pane just after the first `after_id`, or at the end when that id is not listed.
GridConfig open_pane_after(AppState& state, std::uint8_t after_id);
// Ends the pane's program, forgets its status and log handle, deletes its log file and removes every
// occurrence of the id.
GridConfig close_pane(AppState& state, std::uint8_t pane_id);
// Appends the ids as `Disconnected` panes; answers the given shape.
GridConfig restore_panes(AppState& state, std::span<const std::uint8_t> ids, std::uint8_t rows, std::uint8_t cols);
// Resets the registry: every program ended, every map and the list emptied, ids from 0 again. Logs stay.
GridConfig reset_panes(AppState& state);
// Grows or shrinks the list to rows * cols panes (at most 256); answers the given shape.
GridConfig change_grid_config(AppState& state, std::uint8_t rows, std::uint8_t cols);

// Removes the pane's program from the registry and ends it; nothing happens when it has none.
void end_program(AppState& state, std::uint8_t pane_id);

}  // namespace bq::panes
