// A change of width, as the page's terminal makes it: the lines of the normal screen (rows joined
// where the terminal wrapped them) wrap anew at the new width, the cursor staying on its character;
// the alternate screen's rows are only cut or padded.
#include <algorithm>
#include <utility>
#include <vector>

#include "panes/log_export/screen_grid.hpp"

namespace bq::panes {
namespace {

bool blank_cell(const ScreenCell& c) { return c.c == U' ' && c.style == 0; }

}  // namespace

// Cuts or pads a row to `columns`; a wide character cut in half goes blank.
void Screen::fit_row(ScreenRow& r, std::size_t columns) const {
  const bool cut_wide = columns < r.cells.size() && r.cells[columns].c == kWideTail;
  r.cells.resize(columns, blank());
  if (cut_wide) r.cells[columns - 1] = blank();
  r.used = std::min(r.used, columns);
  r.marks.erase(r.marks.lower_bound(static_cast<std::uint32_t>(columns)), r.marks.end());
}

// The line the cursor stands on keeps its rows as they were, only cut or padded: the program that
// draws it redraws it for the new width, as the page's terminal leaves it to.
void Screen::reflow(std::size_t columns) {
  const std::size_t old_cols = cols_;
  std::size_t keep_from = kRows;  // the cursor's line: rows [keep_from, keep_to]
  std::size_t keep_to = 0;
  if (rows_ == &normal_) {
    keep_from = keep_to = y_;
    while (keep_from > 0 && normal_[keep_from].wrapped) --keep_from;
    while (keep_to + 1 < kRows && normal_[keep_to + 1].wrapped) ++keep_to;
  }

  std::vector<ScreenRow> rows;
  std::size_t cursor_row = y_;
  Line line;
  auto rewrap = [&] {
    if (line.cells.empty() && !line.started) return;
    append_rewrapped(line, columns, rows);
    line = Line{};
  };
  for (std::size_t y = 0; y < kRows; ++y) {
    ScreenRow& r = normal_[y];
    if (y >= keep_from && y <= keep_to) {
      rewrap();
      if (y == y_) cursor_row = rows.size();
      fit_row(r, columns);
      rows.push_back(std::move(r));
      continue;
    }
    if (!r.wrapped || y == keep_to + 1) rewrap();
    line.started = true;
    if (y == 0) line.continues = r.wrapped;
    const bool more = y + 1 < kRows && normal_[y + 1].wrapped && y + 1 != keep_from;
    std::size_t len = more ? old_cols : r.used;
    if (more) {
      while (len > 0 && r.cells[len - 1].c == kEdgeGap) --len;
    } else {
      while (len > 0 && blank_cell(r.cells[len - 1]) && r.marks.count(static_cast<std::uint32_t>(len - 1)) == 0) --len;
    }
    for (auto& [at, marks] : r.marks) {
      if (at < len) line.marks.emplace_back(line.cells.size() + at, std::move(marks));
    }
    line.cells.insert(line.cells.end(), r.cells.begin(), r.cells.begin() + static_cast<std::ptrdiff_t>(len));
  }
  rewrap();

  cols_ = columns;
  // Blank rows below the cursor go first; then rows leave the top as they would scroll off.
  while (rows.size() > kRows && rows.size() - 1 > cursor_row && !row_in_use(rows.back())) rows.pop_back();
  std::size_t first = 0;
  for (; rows.size() - first > kRows; ++first) sink_.row(rows[first]);
  normal_.clear();
  for (std::size_t i = first; i < rows.size(); ++i) normal_.push_back(std::move(rows[i]));
  while (normal_.size() < kRows) normal_.push_back(blank_row());
  for (auto& r : alternate_) fit_row(r, columns);

  if (rows_ == &normal_) y_ = cursor_row >= first ? std::min(cursor_row - first, kRows - 1) : 0;
  x_ = std::min(x_, cols_ - 1);
  top_ = 0;
  bottom_ = kRows - 1;
  edge_erased_ = false;
}

// Appends the rows `line` makes at `columns` (its cells laid out anew, a wide character that does not
// fit leaving a gap at the row's end).
void Screen::append_rewrapped(Line& line, std::size_t columns, std::vector<ScreenRow>& rows) const {
  ScreenRow first;
  first.cells.assign(columns, blank());
  first.wrapped = line.continues;
  rows.push_back(std::move(first));
  std::size_t col = 0;
  std::size_t mark = 0;
  for (std::size_t i = 0; i < line.cells.size(); ++i) {
    const ScreenCell& cell = line.cells[i];
    if (cell.c == kWideTail) continue;  // placed with its head
    const std::size_t width = i + 1 < line.cells.size() && line.cells[i + 1].c == kWideTail ? 2 : 1;
    if (col + width > columns) {
      for (; col < columns; ++col) rows.back().cells[col] = ScreenCell{kEdgeGap, cell.change, 0};
      rows.back().used = columns;
      ScreenRow next;
      next.cells.assign(columns, blank());
      next.wrapped = true;
      rows.push_back(std::move(next));
      col = 0;
    }
    ScreenRow& r = rows.back();
    r.cells[col] = cell;
    if (width == 2) r.cells[col + 1] = line.cells[i + 1];
    r.used = col + width;
    for (; mark < line.marks.size() && line.marks[mark].first <= i; ++mark) {
      if (line.marks[mark].first == i) r.marks.emplace(static_cast<std::uint32_t>(col), std::move(line.marks[mark].second));
    }
    col += width;
  }
}

}  // namespace bq::panes
