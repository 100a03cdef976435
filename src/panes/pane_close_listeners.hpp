#pragma once
// What other areas keep per pane outside the registry (a file pane's SFTP connections) goes when the
// pane does. The listeners are added at start-up to the one set that app/ creates and registers; the
// pane commands call it for every pane they close or drop from the grid, so the panes area needs to
// know none of them.
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace bq::panes {

class PaneCloseListeners {
public:
  using Listener = std::function<void(std::uint32_t pane_id)>;
  void add(Listener listener);
  // Calls every listener for the pane, in the order they were added.
  void notify(std::uint32_t pane_id) const;

private:
  mutable std::mutex mutex_;  // guards list_; a listener only starts background work, so holding it is brief
  std::vector<Listener> list_;
};

}  // namespace bq::panes
