// A change of width, as the page's terminal makes it: the lines of the normal screen (rows joined
// where the terminal wrapped them) wrap anew at the new width, the cursor staying on its character;
// the alternate screen's rows are only cut or padded.
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "panes/log_export/screen_grid.hpp"

namespace bq::panes {
namespace {

// One line of the normal screen, its rows joined.
struct Line {
  std::vector<ScreenCell> cells;
  std::vector<std::pair<std::size_t, std::u32string>> marks;  // by index into cells
  bool continues = false;  // its first row continues a row that already left the screen
  std::optional<std::size_t> cursor;  // the cursor's index into cells, when it stands on this line
};

bool blank_cell(const ScreenCell& c) { return c.c == U' ' && c.style == 0; }

}  // namespace

void Screen::reflow(std::size_t columns) {
  const std::size_t old_cols = cols_;
  const bool on_normal = rows_ == &normal_;

  std::vector<Line> lines;
  for (std::size_t y = 0; y < kRows; ++y) {
    const ScreenRow& r = normal_[y];
    if (y == 0 || !r.wrapped) {
      lines.emplace_back();
      lines.back().continues = y == 0 && r.wrapped;
    }
    Line& line = lines.back();
    const bool more = y + 1 < kRows && normal_[y + 1].wrapped;
    std::size_t len = old_cols;
    if (more) {
      while (len > 0 && r.cells[len - 1].c == kEdgeGap) --len;
    } else {
      while (len > 0 && blank_cell(r.cells[len - 1]) && r.marks.count(static_cast<std::uint32_t>(len - 1)) == 0) --len;
    }
    if (on_normal && y == y_) {
      len = std::max(len, std::min(x_, old_cols));
      line.cursor = line.cells.size() + x_;
    }
    for (const auto& [at, marks] : r.marks) {
      if (at < len) line.marks.emplace_back(line.cells.size() + at, marks);
    }
    line.cells.insert(line.cells.end(), r.cells.begin(), r.cells.begin() + static_cast<std::ptrdiff_t>(len));
  }

  cols_ = columns;
  std::vector<ScreenRow> rows;
  std::size_t cursor_row = 0;
  std::size_t cursor_col = std::min(x_, cols_ - 1);
  for (Line& line : lines) {
    rows.push_back(blank_row());
    rows.back().wrapped = line.continues;
    std::size_t col = 0;
    std::size_t mark = 0;
    for (std::size_t i = 0; i <= line.cells.size(); ++i) {
      if (line.cursor && *line.cursor == i) {
        cursor_row = rows.size() - 1;
        cursor_col = col;
      }
      if (i == line.cells.size()) break;
      const ScreenCell& cell = line.cells[i];
      if (cell.c == kWideTail) continue;  // placed with its head
      const std::size_t width = i + 1 < line.cells.size() && line.cells[i + 1].c == kWideTail ? 2 : 1;
      if (col + width > cols_) {
        for (; col < cols_; ++col) rows.back().cells[col] = ScreenCell{kEdgeGap, cell.change, 0};
        rows.push_back(blank_row());
        rows.back().wrapped = true;
        col = 0;
        if (line.cursor && *line.cursor == i) {
          cursor_row = rows.size() - 1;
          cursor_col = 0;
        }
      }
      ScreenRow& r = rows.back();
      r.cells[col] = cell;
      if (width == 2) r.cells[col + 1] = line.cells[i + 1];
      for (; mark < line.marks.size() && line.marks[mark].first <= i; ++mark) {
        if (line.marks[mark].first == i) r.marks.emplace(static_cast<std::uint32_t>(col), std::move(line.marks[mark].second));
      }
      col += width;
    }
  }

  // Blank rows below the cursor go first; then rows leave the top as they would scroll off.
  while (rows.size() > kRows && rows.size() - 1 > cursor_row && !row_in_use(rows.back())) rows.pop_back();
  std::size_t first = 0;
  for (; rows.size() - first > kRows; ++first) sink_.row(rows[first]);
  normal_.clear();
  for (std::size_t i = first; i < rows.size(); ++i) normal_.push_back(std::move(rows[i]));
  while (normal_.size() < kRows) normal_.push_back(blank_row());

  for (auto& r : alternate_) {
    const bool cut_wide = columns < old_cols && r.cells[columns].c == kWideTail;
    r.cells.resize(columns, blank());
    if (cut_wide) r.cells[columns - 1] = blank();
    r.marks.erase(r.marks.lower_bound(static_cast<std::uint32_t>(columns)), r.marks.end());
  }

  if (on_normal) {
    y_ = cursor_row >= first ? std::min(cursor_row - first, kRows - 1) : 0;
    x_ = std::min(cursor_col, cols_);
  } else {
    x_ = std::min(x_, cols_ - 1);
  }
  top_ = 0;
  bottom_ = kRows - 1;
  edge_erased_ = false;
}

}  // namespace bq::panes
