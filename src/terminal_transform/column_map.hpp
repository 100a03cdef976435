#pragma once
// Where the text of a screen row stands after replacements: for each row holding replaced text, a map
// from the columns the program wrote (source) to the columns the screen shows (destination).
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace bq::terminal_transform {

// Source columns [src_start, src_end) appear at destination columns [dst_start, dst_end).
struct ColumnSegment {
  int src_start = 0;
  int src_end = 0;
  int dst_start = 0;
  int dst_end = 0;
  bool operator==(const ColumnSegment&) const = default;
};

// One row's segments, ascending and non-overlapping. A column before the first segment maps to
// itself; a column between or after segments keeps the shift at the end of the segment before it.
// Segments that only continue that shift are not stored, so a row without replaced text has none.
class RowMap {
public:
  static constexpr std::size_t kMaxSegments = 1024;  // more than this and the row's map is given up

  bool empty() const { return segments_.empty(); }
  const std::vector<ColumnSegment>& segments() const { return segments_; }

  int remap(int col) const;
  // Forgets the map from `col` on (the row was erased there); a segment across `col` is cut.
  void prune(int col);
  // The source columns [start, end) were written again; `written` says where they now appear.
  void replace_range(int start, int end, const std::vector<ColumnSegment>& written);
  // Blank cells were inserted at source column `col`: `src_count` of them as the program counts,
  // `dst_count` on the screen. Everything from `col` on moves right.
  void insert_cells(int col, int src_count, int dst_count);
  // Cells were deleted at `col`: `src_count` source columns, `dst_count` on the screen.
  void delete_cells(int col, int src_count, int dst_count);

private:
  void normalise();
  std::vector<ColumnSegment> segments_;
};

// The maps of all rows that hold replaced text, keyed by a row number that stays with the row's
// content while the screen scrolls.
class RowMaps {
public:
  bool empty() const { return rows_.empty(); }
  std::size_t size() const { return rows_.size(); }
  const RowMap* find(std::int64_t row) const;
  RowMap& at(std::int64_t row) { return rows_[row]; }
  // Drops the row's entry when its map became empty or too large.
  void tidy(std::int64_t row);
  void erase(std::int64_t row) { rows_.erase(row); }
  void erase_range(std::int64_t first, std::int64_t last);  // rows first..last, both included
  void erase_below(std::int64_t row) { rows_.erase(rows_.begin(), rows_.lower_bound(row)); }
  // Content of rows first..last moves by `delta` rows; what leaves that range is dropped.
  void move_range(std::int64_t first, std::int64_t last, std::int64_t delta);
  void clear() { rows_.clear(); }
  // Keeps at most `limit` rows, dropping those farthest from `row`.
  void limit_around(std::int64_t row, std::size_t limit);

private:
  std::map<std::int64_t, RowMap> rows_;
};

}  // namespace bq::terminal_transform
