/*
 * Listeners run from a copy of the list taken under the lock, so one may add another listener
 * without deadlocking.
 */
#include "panes/pane_close_listeners.hpp"

namespace bq::panes {

void PaneCloseListeners::add(Listener listener) {
  std::lock_guard lock(mutex_);
  list_.push_back(std::move(listener));
}

void PaneCloseListeners::notify(std::uint32_t pane_id) const {
  std::vector<Listener> copy;
  {
    std::lock_guard lock(mutex_);
    copy = list_;
  }
  for (const auto& listener : copy) listener(pane_id);
}

}  // namespace bq::panes
