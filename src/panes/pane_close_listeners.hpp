#pragma once
// What other areas keep per pane outside the registry (a file pane's SFTP connections) goes when the
// pane does. Those areas add a listener at start-up; the pane commands call it for every pane they
// close or drop from the grid, so the panes area needs to know none of them.
#include <cstdint>
#include <functional>

namespace bq::panes {

void add_pane_close_listener(std::function<void(std::uint32_t pane_id)> listener);
// Calls every listener for the pane, in the order they were added.
void notify_pane_closed(std::uint32_t pane_id);

}  // namespace bq::panes
