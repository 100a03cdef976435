/*
 * Tracks where the columns of a terminal row end up once its text has been rewritten to a
 * different width. A RowMap holds segments in ascending order, each pairing a source range with a
 * destination range; columns after a segment keep its shift until the next one. The editing
 * methods rebuild that list and finish with normalise, so an empty map means that nothing moved.
 * RowMaps stores these maps by row number and drops, trims or moves them.
 */
#include "terminal_transform/column_map.hpp"

#include <algorithm>
#include <iterator>

namespace bq::terminal_transform {
namespace {

// Destination column of source column `col` inside `s` (src_start <= col <= src_end).
int inside(const ColumnSegment& s, int col) {
  // Handling both ends first also keeps the division below from meeting an empty source range.
  if (col <= s.src_start) return s.dst_start;
  if (col >= s.src_end) return s.dst_end;
  const long span = std::max(s.dst_end - s.dst_start, 0);
  // Spreads the columns in proportion, rounding down: in source 10 to 14 and destination 10 to 18,
  // column 11 gives 10 + 8 * 1 / 4 = 12.
  return s.dst_start + static_cast<int>(span * (col - s.src_start) / (s.src_end - s.src_start));
}

bool overlaps(const ColumnSegment& s, int start, int end) {
  // A segment without source width stands for added text. It belongs to the range that starts at
  // its column, which the general test below would miss.
  if (s.src_start == s.src_end) return s.src_start >= start && s.src_start < end;
  return s.src_start < end && s.src_end > start;
}

}  // namespace

int RowMap::remap(int col) const {
  if (segments_.empty() || col < segments_.front().src_start) return col;
  int shift = 0;
  for (const auto& s : segments_) {
    if (col < s.src_start) break;
    if (col <= s.src_end) return inside(s, col);
    // Carried to the columns behind the segment: source 5 to 8 shown at 5 to 12 leaves a shift of
    // 4, so column 10 gives 14.
    shift = s.dst_end - s.src_end;
  }
  return std::max(col + shift, 0);
}

void RowMap::prune(int col) {
  auto keep = std::find_if(segments_.begin(), segments_.end(), [&](const ColumnSegment& s) { return s.src_start >= col; });
  segments_.erase(keep, segments_.end());
  if (!segments_.empty() && segments_.back().src_end > col) {
    auto& last = segments_.back();
    // Has to precede the change of src_end, which `inside` reads. Pruning source 4 to 8,
    // destination 4 to 12, at column 6 leaves 4 to 6 and 4 to 8.
    last.dst_end = inside(last, col);
    last.src_end = col;
  }
  normalise();
}

// Old segments that straddle an edge of the range are split, and `written` goes in once, in column
// order. Replacing 4 to 6 in source 0 to 10, destination 0 to 20, keeps 0 to 4 at 0 to 8 and 6 to
// 10 at 12 to 20.
void RowMap::replace_range(int start, int end, const std::vector<ColumnSegment>& written) {
  std::vector<ColumnSegment> out;
  out.reserve(segments_.size() + written.size() + 1);
  bool placed = false;
  const auto place = [&] {
    if (placed) return;
    out.insert(out.end(), written.begin(), written.end());
    placed = true;
  };
  for (const auto& s : segments_) {
    if (!overlaps(s, start, end)) {
      if (s.src_start >= end) place();
      out.push_back(s);
      continue;
    }
    if (s.src_start < start) out.push_back({s.src_start, start, s.dst_start, inside(s, start)});
    place();
    // The right remainder may not begin before the new text ends.
    if (s.src_end > end) out.push_back({end, s.src_end, std::max(inside(s, end), written.empty() ? 0 : written.back().dst_end), s.dst_end});
  }
  place();
  // The push to the right above can move a start past its own end; such a segment becomes empty
  // instead of running backwards.
  for (auto& s : out) s.dst_end = std::max(s.dst_end, s.dst_start);
  segments_ = std::move(out);
  normalise();
}

void RowMap::insert_cells(int col, int src_count, int dst_count) {
  // Read before the list is rebuilt, while it still describes the old columns.
  const int at = remap(col);
  std::vector<ColumnSegment> out;
  out.reserve(segments_.size() + 2);
  bool gap_added = false;
  const auto add_gap = [&] {
    if (gap_added) return;
    out.push_back({col, col + src_count, at, at + dst_count});
    gap_added = true;
  };
  for (const auto& s : segments_) {
    // Added text standing exactly at `col` is not left of the insertion: it moves right with the
    // cells behind it.
    if (s.src_end <= col && !(s.src_start == s.src_end && s.src_start == col)) {
      out.push_back(s);
    } else if (s.src_start >= col) {
      add_gap();
      out.push_back({s.src_start + src_count, s.src_end + src_count, s.dst_start + dst_count, s.dst_end + dst_count});
    } else {  // across col: split it around the new cells
      const int cut = inside(s, col);
      out.push_back({s.src_start, col, s.dst_start, cut});
      add_gap();
      out.push_back({col + src_count, s.src_end + src_count, cut + dst_count, s.dst_end + dst_count});
    }
  }
  // Covers an insertion behind the last segment, or into an empty map: 2 source and 4 destination
  // cells at column 3 give 3 to 5 at 3 to 7.
  add_gap();
  segments_ = std::move(out);
  normalise();
}

void RowMap::delete_cells(int col, int src_count, int dst_count) {
  // Splits at both edges first, so that no segment spans the end of the deleted range and each can
  // be shifted whole.
  replace_range(col, col + src_count, {});
  for (auto& s : segments_) {
    if (s.src_start >= col + src_count) {
      s.src_start -= src_count;
      s.src_end -= src_count;
      s.dst_start = std::max(s.dst_start - dst_count, 0);
      s.dst_end = std::max(s.dst_end - dst_count, 0);
    }
  }
  normalise();
}

void RowMap::normalise() {
  std::vector<ColumnSegment> out;
  out.reserve(segments_.size());
  int shift = 0;
  for (const auto& s : segments_) {
    const bool translation = s.src_end - s.src_start == s.dst_end - s.dst_start;
    // Such a segment can go because `remap` gives the same columns without it. The shift starts at
    // 0, as columns before the first segment map to themselves.
    if (translation && s.dst_start - s.src_start == shift) continue;  // says nothing new
    out.push_back(s);
    shift = s.dst_end - s.src_end;
  }
  segments_ = std::move(out);
}

const RowMap* RowMaps::find(std::int64_t row) const {
  const auto it = rows_.find(row);
  return it == rows_.end() ? nullptr : &it->second;
}

void RowMaps::tidy(std::int64_t row) {
  const auto it = rows_.find(row);
  // A row with too many segments loses its whole map, which bounds the work per row.
  if (it != rows_.end() && (it->second.empty() || it->second.segments().size() > RowMap::kMaxSegments)) rows_.erase(it);
}

void RowMaps::erase_range(std::int64_t first, std::int64_t last) {
  // A reversed range would give `erase` iterators in the wrong order.
  if (first > last) return;
  rows_.erase(rows_.lower_bound(first), rows_.upper_bound(last));
}

void RowMaps::limit_around(std::int64_t row, std::size_t limit) {
  while (rows_.size() > limit) {
    const auto first = rows_.begin();
    const auto last = std::prev(rows_.end());
    // Drops whichever end lies farther from `row`, the lower one on a tie: around row 10, with
    // rows 2 to 15 kept, row 2 goes first (8 against 5).
    rows_.erase(row - first->first >= last->first - row ? first : last);
  }
}

void RowMaps::move_range(std::int64_t first, std::int64_t last, std::int64_t delta) {
  if (first > last || delta == 0) return;
  // Held apart so that a moved row is neither visited again nor blocked by one not yet moved.
  std::map<std::int64_t, RowMap> moved;
  auto it = rows_.lower_bound(first);
  while (it != rows_.end() && it->first <= last) {
    const std::int64_t to = it->first + delta;
    // Rows pushed out of the range are lost: moving 0 to 23 by -1 discards row 0 and turns row 5
    // into row 4.
    if (to >= first && to <= last) moved.emplace(to, std::move(it->second));
    it = rows_.erase(it);
  }
  rows_.merge(moved);
}

}  // namespace bq::terminal_transform
