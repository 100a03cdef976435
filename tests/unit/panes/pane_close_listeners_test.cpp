// The pane-close listeners: every listener hears every closed pane, in the order they were added.
#include <gtest/gtest.h>

#include <vector>

#include "panes/pane_close_listeners.hpp"

namespace bq::panes {
namespace {

TEST(PaneCloseListeners, EveryListenerHearsEveryClosedPaneInOrder) {
  std::vector<std::pair<int, std::uint32_t>> heard;
  PaneCloseListeners listeners;
  listeners.add([&](std::uint32_t id) { heard.emplace_back(1, id); });
  listeners.add([&](std::uint32_t id) { heard.emplace_back(2, id); });
  listeners.notify(7);
  listeners.notify(200);
  EXPECT_EQ(heard, (std::vector<std::pair<int, std::uint32_t>>{{1, 7}, {2, 7}, {1, 200}, {2, 200}}));
}

}  // namespace
}  // namespace bq::panes
