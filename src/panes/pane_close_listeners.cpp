#include "panes/pane_close_listeners.hpp"

#include <mutex>
#include <vector>

namespace bq::panes {
namespace {

struct Listeners {
  std::mutex mutex;  // guards list; a listener only starts background work, so holding it is brief
  std::vector<std::function<void(std::uint32_t)>> list;
};

Listeners& listeners() {
  static Listeners l;
  return l;
}

}  // namespace

void add_pane_close_listener(std::function<void(std::uint32_t)> listener) {
  std::lock_guard lock(listeners().mutex);
  listeners().list.push_back(std::move(listener));
}

void notify_pane_closed(std::uint32_t pane_id) {
  std::vector<std::function<void(std::uint32_t)>> copy;
  {
    std::lock_guard lock(listeners().mutex);
    copy = listeners().list;
  }
  for (const auto& listener : copy) listener(pane_id);
}

}  // namespace bq::panes
