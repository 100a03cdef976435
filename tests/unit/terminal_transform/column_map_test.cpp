// One row's map from program columns to screen columns.
#include <gtest/gtest.h>

#include "terminal_transform/column_map.hpp"

namespace bq::terminal_transform {
namespace {

RowMap grown() {  // "foo bar" with foo shown as foobar
  RowMap map;
  map.replace_range(0, 7, {{0, 3, 0, 6}, {3, 7, 6, 10}});
  return map;
}

TEST(RowMap, RemapFollowsTheSegmentsAndTheShiftAfterThem) {
  const RowMap map = grown();
  EXPECT_EQ(map.segments(), (std::vector<ColumnSegment>{{0, 3, 0, 6}}));  // the second only continues the shift
  const std::pair<int, int> cases[] = {{0, 0}, {1, 2}, {2, 4}, {3, 6}, {4, 7}, {40, 43}};
  for (auto [src, dst] : cases) EXPECT_EQ(map.remap(src), dst) << src;
  RowMap later;
  later.replace_range(5, 6, {{5, 6, 5, 9}});
  EXPECT_EQ(later.remap(2), 2);  // before the first segment
  EXPECT_EQ(later.remap(10), 13);
}

TEST(RowMap, PlainTextLeavesNoSegments) {
  RowMap map;
  map.replace_range(0, 5, {{0, 5, 0, 5}});
  EXPECT_TRUE(map.empty());
}

TEST(RowMap, PruneCutsAtTheColumn) {
  RowMap map = grown();
  map.prune(2);
  EXPECT_EQ(map.segments(), (std::vector<ColumnSegment>{{0, 2, 0, 4}}));
  map.prune(0);
  EXPECT_TRUE(map.empty());
}

TEST(RowMap, RewritingPartOfARowKeepsTheRest) {
  RowMap map;
  map.replace_range(0, 3, {{0, 3, 0, 6}});
  map.replace_range(10, 13, {{10, 13, 13, 14}});  // a second replacement further on
  map.replace_range(5, 7, {{5, 7, 8, 10}});         // plain text between them
  EXPECT_EQ(map.remap(11), 13);
  EXPECT_EQ(map.remap(20), 21);
  map.replace_range(0, 3, {{0, 3, 0, 3}});  // the first one overwritten with plain text
  EXPECT_EQ(map.remap(4), 4);
  EXPECT_EQ(map.remap(20), 21);
}

TEST(RowMap, InsertedAndDeletedCellsMoveWhatFollows) {
  RowMap map = grown();
  map.insert_cells(1, 2, 2);
  EXPECT_EQ(map.remap(1), 2);
  EXPECT_EQ(map.remap(3), 4);
  EXPECT_EQ(map.remap(5), 8);
  RowMap del = grown();
  del.delete_cells(0, 3, 6);  // the replaced word goes
  EXPECT_TRUE(del.empty());
  EXPECT_EQ(del.remap(4), 4);
}

TEST(RowMaps, RowsMoveWithTheirContent) {
  RowMaps maps;
  maps.at(5) = grown();
  maps.at(7) = grown();
  maps.move_range(5, 9, -1);
  EXPECT_EQ(maps.find(5), nullptr);
  EXPECT_NE(maps.find(6), nullptr);
  maps.move_range(5, 9, -2);  // the row at 6 leaves the range
  EXPECT_EQ(maps.size(), 0u);
  for (int r = 0; r < 10; ++r) maps.at(r) = grown();
  maps.limit_around(8, 3);
  EXPECT_EQ(maps.size(), 3u);
  EXPECT_NE(maps.find(8), nullptr);
}

}  // namespace
}  // namespace bq::terminal_transform
