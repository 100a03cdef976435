#include "panes/pane_registry.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "settings/json/api.hpp"

namespace bq::panes {
namespace {

using Ids = std::vector<std::uint8_t>;

GridConfig opened(AppState& s, int count) {
  GridConfig g;
  for (int i = 0; i < count; ++i) g = open_pane(s);
  return g;
}

TEST(GridShape, RowsAreTheLargestDivisorNotAboveTheRoot) {
  const std::pair<int, int> expected[] = {{0, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 2}, {1, 5}, {2, 3},
                                          {1, 7}, {2, 4}, {3, 3}, {2, 5}, {1, 11}, {3, 4}};
  for (std::size_t n = 0; n < std::size(expected); ++n) {
    const auto g = grid_shape(n);
    EXPECT_EQ((std::pair<int, int>(g.rows, g.cols)), expected[n]) << n << " panes";
  }
  EXPECT_EQ(grid_shape(16).rows, 4);
  EXPECT_EQ(grid_shape(16).cols, 4);
  EXPECT_EQ(grid_shape(256).rows, 16);
  EXPECT_EQ(grid_shape(256).cols, 16);
}

TEST(GridShape, AnswerIsTheGridRecordInKeyOrder) {
  AppState s;
  EXPECT_EQ(settings::json::to_text(open_pane(s)), R"({"rows":1,"cols":1,"pane_ids":[0]})");
}

TEST(PaneRegistry, OpenPaneAppendsNewIdsAndShapesTheGrid) {
  AppState s;
  for (int n = 1; n <= 12; ++n) {
    const auto g = open_pane(s);
    ASSERT_EQ(g.pane_ids.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(g.pane_ids.back(), n - 1);
    const auto shape = grid_shape(n);
    EXPECT_EQ(g.rows, shape.rows);
    EXPECT_EQ(g.cols, shape.cols);
  }
}

TEST(PaneRegistry, OpenPaneAfterInsertsBehindTheFirstOccurrence) {
  AppState s;
  opened(s, 3);
  EXPECT_EQ(open_pane_after(s, 1).pane_ids, (Ids{0, 1, 3, 2}));
  EXPECT_EQ(open_pane_after(s, 77).pane_ids, (Ids{0, 1, 3, 2, 4}));
}

TEST(PaneRegistry, ClosePaneRemovesEveryOccurrenceAndItsLogFile) {
  AppState s;
  restore_panes(s, Ids{5, 6, 5}, 1, 3);
  const auto log = pane_log_path(5);
  ASSERT_TRUE(log.has_value());
  std::ofstream(*log) << "old output";
  const auto g = close_pane(s, 5);
  EXPECT_EQ(g.pane_ids, (Ids{6}));
  EXPECT_EQ(g.rows, 1);
  EXPECT_EQ(g.cols, 1);
  EXPECT_FALSE(std::filesystem::exists(*log));
  EXPECT_FALSE(s.statuses->get(5).has_value());
  EXPECT_EQ(close_pane(s, 200).pane_ids, (Ids{6}));  // unknown: nothing changes
}

TEST(PaneRegistry, ResetEmptiesEverythingButKeepsLogFiles) {
  AppState s;
  opened(s, 3);
  const auto log = pane_log_path(1);
  std::ofstream(*log) << "kept";
  const auto g = reset_panes(s);
  EXPECT_EQ(g, GridConfig{});
  EXPECT_TRUE(std::filesystem::exists(*log));
  std::filesystem::remove(*log);
  EXPECT_EQ(open_pane(s).pane_ids, (Ids{0}));
}

TEST(PaneRegistry, RestoreAppendsDisconnectedPanesAndRaisesTheCounter) {
  AppState s;
  const auto g = restore_panes(s, Ids{3, 1}, 1, 5);
  EXPECT_EQ(g, (GridConfig{1, 5, {3, 1}}));
  EXPECT_EQ(s.statuses->get(3), PaneStatus::Disconnected);
  EXPECT_EQ(s.statuses->get(1), PaneStatus::Disconnected);
  EXPECT_EQ(open_pane(s).pane_ids.back(), 4);

  AppState wrap;
  restore_panes(wrap, Ids{255}, 1, 1);
  EXPECT_EQ(open_pane(wrap).pane_ids.back(), 0);
}

TEST(PaneRegistry, ChangeGridConfigShrinksAndGrows) {
  struct Case { int before; Ids after; };
  const Case cases[] = {{6, {0, 1, 2, 3}}, {4, {0, 1, 2, 3}}, {2, {0, 1, 2, 3}}};
  for (const auto& c : cases) {
    AppState s;
    opened(s, c.before);
    const auto g = change_grid_config(s, 2, 2);
    EXPECT_EQ(g.rows, 2);
    EXPECT_EQ(g.cols, 2);
    EXPECT_EQ(g.pane_ids, c.after) << c.before << " panes before";
  }
}

TEST(PaneRegistry, ChangeGridConfigComputesTheProductWide) {
  AppState s;
  opened(s, 3);
  const auto g = change_grid_config(s, 16, 16);  // 256, which 8 bits would have made 0
  EXPECT_EQ(g.pane_ids.size(), 256u);
  EXPECT_EQ(change_grid_config(s, 255, 255).pane_ids.size(), 256u);
}

TEST(PaneRegistry, NewIdsSkipIdsThatAreStillLive) {
  AppState s;
  restore_panes(s, Ids{0, 2}, 1, 2);  // the counter stands at 3
  {
    std::lock_guard lock(s.next_id_mutex);
    s.next_id = 0;  // as after a wrap-around
  }
  EXPECT_EQ(open_pane(s).pane_ids, (Ids{0, 2, 1}));
  EXPECT_EQ(open_pane(s).pane_ids, (Ids{0, 2, 1, 3}));
}

TEST(PaneRegistry, NoPaneIsAddedWhenAll256IdsAreLive) {
  AppState s;
  opened(s, 256);
  const auto full = open_pane(s);
  EXPECT_EQ(full.pane_ids.size(), 256u);
  EXPECT_EQ(open_pane_after(s, 3).pane_ids.size(), 256u);
  close_pane(s, 77);
  EXPECT_EQ(open_pane(s).pane_ids.back(), 77);
}

TEST(PaneRegistry, After256PanesAllClosedTheNextIsZero) {
  AppState s;
  for (int i = 0; i < 256; ++i) {
    const auto g = open_pane(s);
    close_pane(s, g.pane_ids.back());
  }
  EXPECT_EQ(open_pane(s).pane_ids, (Ids{0}));
}

}  // namespace
}  // namespace bq::panes
