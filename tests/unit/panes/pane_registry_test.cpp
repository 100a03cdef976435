/*
 * Checks the registry that hands out 8-bit pane ids, keeps the panes in display order and answers
 * each change with the resulting grid. A counter proposes the next id, wraps from 255 to 0 and
 * passes over ids still in use, so at most 256 panes can be open. Opening and closing derive the
 * grid's shape from the number of panes, while restoring and resizing take the rows and columns
 * they are given. Closing a pane deletes its log file; a reset does not.
 */
#include "panes/pane_registry.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "json/api.hpp"

namespace bq::panes {
namespace {

using Ids = std::vector<std::uint8_t>;

// Returns the grid after the last opening, or an empty one when count is 0.
GridConfig opened(PaneRegistry& s, int count) {
  GridConfig g;
  for (int i = 0; i < count; ++i) g = s.open_pane();
  return g;
}

// The index in the table is the number of panes. For 12 the root is about 3.46 and the largest
// divisor below it is 3, giving 3 by 4; a prime such as 7 gets a single row.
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
  PaneRegistry s;
  EXPECT_EQ(json::to_text(s.open_pane()), R"({"rows":1,"cols":1,"pane_ids":[0]})");
}

TEST(PaneRegistry, OpenPaneAppendsNewIdsAndShapesTheGrid) {
  PaneRegistry s;
  for (int n = 1; n <= 12; ++n) {
    const auto g = s.open_pane();
    ASSERT_EQ(g.pane_ids.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(g.pane_ids.back(), n - 1);
    const auto shape = grid_shape(n);
    EXPECT_EQ(g.rows, shape.rows);
    EXPECT_EQ(g.cols, shape.cols);
  }
}

// The new id 3 goes right behind pane 1. No pane 77 is open, so the next one goes to the end.
TEST(PaneRegistry, OpenPaneAfterInsertsBehindTheFirstOccurrence) {
  PaneRegistry s;
  opened(s, 3);
  EXPECT_EQ(s.open_pane_after(1).pane_ids, (Ids{0, 1, 3, 2}));
  EXPECT_EQ(s.open_pane_after(77).pane_ids, (Ids{0, 1, 3, 2, 4}));
}

// Id 5 is given twice, and closing it must leave only 6, with no file and no status for 5.
TEST(PaneRegistry, ClosePaneRemovesEveryOccurrenceAndItsLogFile) {
  PaneRegistry s;
  s.restore_panes(Ids{5, 6, 5}, 1, 3);
  const auto log = pane_log_path(5);
  ASSERT_TRUE(log.has_value());
  std::ofstream(*log) << "old output";
  const auto g = s.close_pane(5);
  EXPECT_EQ(g.pane_ids, (Ids{6}));
  EXPECT_EQ(g.rows, 1);
  EXPECT_EQ(g.cols, 1);
  EXPECT_FALSE(std::filesystem::exists(*log));
  EXPECT_FALSE(s.statuses()->get(5).has_value());
  EXPECT_EQ(s.close_pane(200).pane_ids, (Ids{6}));  // unknown: nothing changes
}

TEST(PaneRegistry, ResetEmptiesEverythingButKeepsLogFiles) {
  PaneRegistry s;
  opened(s, 3);
  const auto log = pane_log_path(1);
  std::ofstream(*log) << "kept";
  const auto g = s.reset_panes();
  EXPECT_EQ(g, GridConfig{});
  EXPECT_TRUE(std::filesystem::exists(*log));
  // The reset left this file in the runtime directory, so the test removes it itself.
  std::filesystem::remove(*log);
  // The counter starts over as well; otherwise the next id would be 3.
  EXPECT_EQ(s.open_pane().pane_ids, (Ids{0}));
}

TEST(PaneRegistry, RestoreAppendsDisconnectedPanesAndRaisesTheCounter) {
  PaneRegistry s;
  const auto g = s.restore_panes(Ids{3, 1}, 1, 5);
  // The shape is kept as given, although 1 by 5 has more cells than the two panes.
  EXPECT_EQ(g, (GridConfig{1, 5, {3, 1}}));
  EXPECT_EQ(s.statuses()->get(3), PaneStatus::Disconnected);
  EXPECT_EQ(s.statuses()->get(1), PaneStatus::Disconnected);
  // The counter follows the highest restored id, 3, not the last one listed, 1.
  EXPECT_EQ(s.open_pane().pane_ids.back(), 4);

  PaneRegistry wrap;
  wrap.restore_panes(Ids{255}, 1, 1);
  EXPECT_EQ(wrap.open_pane().pane_ids.back(), 0);
}

// A repeated id keeps its first place in the list, and one that is already open stays where it
// was.
TEST(PaneRegistry, RestoreListsEachIdOnce) {
  struct Case { const char* name; int opened; Ids restored; Ids listed; Ids after_open; };
  const Case cases[] = {
      {"one id three times", 0, {5, 5, 5}, {5}, {5, 6}},
      {"repeats among others", 0, {2, 7, 2, 7, 1}, {2, 7, 1}, {2, 7, 1, 8}},
      {"an id already open", 2, {1, 4}, {0, 1, 4}, {0, 1, 4, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PaneRegistry s;
    opened(s, c.opened);
    EXPECT_EQ(s.restore_panes(c.restored, 1, 3).pane_ids, c.listed);
    EXPECT_EQ(s.open_pane().pane_ids, c.after_open);
  }
}

// Six panes lose the last two, and two panes gain ids 2 and 3, to fill the four cells.
TEST(PaneRegistry, ChangeGridConfigShrinksAndGrows) {
  struct Case { int before; Ids after; };
  const Case cases[] = {{6, {0, 1, 2, 3}}, {4, {0, 1, 2, 3}}, {2, {0, 1, 2, 3}}};
  for (const auto& c : cases) {
    PaneRegistry s;
    opened(s, c.before);
    const auto g = s.change_grid_config(2, 2);
    EXPECT_EQ(g.rows, 2);
    EXPECT_EQ(g.cols, 2);
    EXPECT_EQ(g.pane_ids, c.after) << c.before << " panes before";
  }
}

TEST(PaneRegistry, ChangeGridConfigComputesTheProductWide) {
  PaneRegistry s;
  opened(s, 3);
  const auto g = s.change_grid_config(16, 16);  // 256, which 8 bits would have made 0
  EXPECT_EQ(g.pane_ids.size(), 256u);
  // The product is 65025, but there are only 256 ids, so the list stops there.
  EXPECT_EQ(s.change_grid_config(255, 255).pane_ids.size(), 256u);
}

TEST(PaneRegistry, NewIdsSkipIdsThatAreStillLive) {
  PaneRegistry s;
  s.restore_panes(Ids{0, 2, 255}, 1, 3);  // the counter wraps around to 0
  s.close_pane(255);
  // The counter stands at 0, which is live, so 1 is taken; the next opening passes over 2 and
  // takes 3.
  EXPECT_EQ(s.open_pane().pane_ids, (Ids{0, 2, 1}));
  EXPECT_EQ(s.open_pane().pane_ids, (Ids{0, 2, 1, 3}));
}

TEST(PaneRegistry, NoPaneIsAddedWhenAll256IdsAreLive) {
  PaneRegistry s;
  opened(s, 256);
  const auto full = s.open_pane();
  EXPECT_EQ(full.pane_ids.size(), 256u);
  EXPECT_EQ(s.open_pane_after(3).pane_ids.size(), 256u);
  s.close_pane(77);
  // The one free id is found wherever the counter stands.
  EXPECT_EQ(s.open_pane().pane_ids.back(), 77);
}

TEST(PaneRegistry, After256PanesAllClosedTheNextIsZero) {
  PaneRegistry s;
  for (int i = 0; i < 256; ++i) {
    const auto g = s.open_pane();
    // Closing at once keeps a single pane open, so the counter passes through all 256 ids without
    // meeting a live one.
    s.close_pane(g.pane_ids.back());
  }
  EXPECT_EQ(s.open_pane().pane_ids, (Ids{0}));
}

}  // namespace
}  // namespace bq::panes
