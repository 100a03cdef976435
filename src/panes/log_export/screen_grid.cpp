/*
 * Keeps the grid's cells and rows consistent while text is written, erased and scrolled. Writing
 * first settles where the cursor may write, then blanks wide characters it would cut in half, then
 * stores the cells under the current pen. Rows pushed off the top by output go to the sink, and a
 * flush sends what is left on the normal screen. The work is kept small by each row's `used`
 * bound, which must never fall below the last cell that holds something.
 */
#include "panes/log_export/screen_grid.hpp"

#include <algorithm>
#include <utility>

namespace bq::panes {
namespace {

// Two columns at least, so that a wide character fits in a row; with fewer, `cols_ - width` in
// wrap_for() would go below zero.
std::size_t clamp_columns(std::size_t columns) { return std::clamp<std::size_t>(columns, 2, Screen::kMaxColumns); }

}  // namespace

Screen::Screen(std::size_t columns, RowSink& sink) : sink_(sink), cols_(clamp_columns(columns)) {
  normal_.assign(kRows, blank_row());
  alternate_.assign(kRows, blank_row());
}

void Screen::resize(std::size_t columns) {
  const std::size_t cols = clamp_columns(columns);
  if (cols != cols_) reflow(cols);
}

ScreenRow Screen::blank_row() const {
  ScreenRow r;
  r.cells.assign(cols_, blank());
  return r;
}

void Screen::reset_row(ScreenRow& r) {
  // Cells from `used` on are blank already, so only those before it need filling.
  std::fill(r.cells.begin(), r.cells.begin() + static_cast<std::ptrdiff_t>(r.used), blank());
  r.used = 0;
  r.marks.clear();
  r.wrapped = false;
}

void Screen::set_cell(ScreenRow& r, std::size_t x, const ScreenCell& cell) {
  r.cells[x] = cell;
  r.used = std::max(r.used, x + 1);
  if (!r.marks.empty()) r.marks.erase(static_cast<std::uint32_t>(x));
}

// Blanks only the halves left outside [from, to); the caller overwrites the range itself. With a
// wide character in columns 4 and 5, a write starting at 5 blanks 4, and one ending before 5
// blanks 5.
void Screen::clear_halves(ScreenRow& r, std::size_t from, std::size_t to) {
  if (from > 0 && from < cols_ && r.cells[from].c == kWideTail) set_cell(r, from - 1, blank());
  if (to < cols_ && r.cells[to].c == kWideTail) set_cell(r, to, blank());
}

void Screen::erase_cells(ScreenRow& r, std::size_t from, std::size_t to) {
  to = std::min(to, cols_);
  if (from >= to) return;
  clear_halves(r, from, to);
  const std::size_t end = std::min(to, r.used);
  if (from < end) std::fill(r.cells.begin() + static_cast<std::ptrdiff_t>(from), r.cells.begin() + static_cast<std::ptrdiff_t>(end), blank());
  if (!r.marks.empty()) {
    r.marks.erase(r.marks.lower_bound(static_cast<std::uint32_t>(from)), r.marks.lower_bound(static_cast<std::uint32_t>(to)));
  }
  // An erase that reaches the end of the used part shortens it: with `used` 10, erasing 4 to 80
  // leaves 4, while erasing 2 to 5 leaves 10.
  if (to >= r.used) r.used = std::min(r.used, from);
}

// Before writing `width` cells: a cursor waiting past the last column, or a wide character that does
// not fit into what is left of the row, goes on to the next row (which then continues this one).
void Screen::wrap_for(std::size_t width) {
  if (x_ + width <= cols_) return;
  if (!autowrap_) {
    // Without wrapping, the character overwrites the end of the row: a wide one in 80 columns
    // lands at 78.
    x_ = cols_ - width;
    return;
  }
  ScreenRow& r = row(y_);
  if (x_ < cols_) {
    clear_halves(r, x_, cols_);
    // The gap marks a cell that no character filled, unlike a printed space; a wide character at
    // column 79 of 80 leaves one there.
    for (std::size_t i = x_; i < cols_; ++i) set_cell(r, i, ScreenCell{kEdgeGap, pen_change_, 0});
  } else if (edge_erased_ && width == 2 && r.marks.count(static_cast<std::uint32_t>(cols_ - 1)) == 0 &&
             r.cells[cols_ - 1].c == U' ') {
    r.cells[cols_ - 1].c = kEdgeGap;
  }
  x_ = 0;
  if (y_ == bottom_) scroll_up(top_, bottom_, 1, true);
  else if (y_ + 1 < kRows) ++y_;
  // Set after the move, since it belongs to the row gone to, and since scrolling resets the row
  // that comes in at the bottom.
  row(y_).wrapped = true;
}

void Screen::put(char32_t c, int width) {
  const auto w = static_cast<std::size_t>(width);
  wrap_for(w);
  // Cleared only now, because wrap_for() reads it.
  edge_erased_ = false;
  if (insert_) insert_blanks(w);
  // Fetched after wrap_for(), which may change `y_` or shift the rows, leaving an earlier
  // reference stale.
  ScreenRow& r = row(y_);
  clear_halves(r, x_, x_ + w);
  set_cell(r, x_, ScreenCell{c, pen_change_, pen_style_});
  if (w == 2) set_cell(r, x_ + 1, ScreenCell{kWideTail, pen_change_, pen_style_});
  x_ += w;
}

void Screen::put_ascii(std::string_view run) {
  while (!run.empty()) {
    wrap_for(1);
    edge_erased_ = false;
    // At least 1, as wrap_for() leaves the cursor inside the row. From column 70 of 80, 100
    // characters go out as 10, 80 and 10.
    const std::size_t n = std::min(cols_ - x_, run.size());
    if (insert_) insert_blanks(n);
    ScreenRow& r = row(y_);
    clear_halves(r, x_, x_ + n);
    if (!r.marks.empty()) {
      r.marks.erase(r.marks.lower_bound(static_cast<std::uint32_t>(x_)), r.marks.lower_bound(static_cast<std::uint32_t>(x_ + n)));
    }
    ScreenCell* cell = r.cells.data() + x_;
    for (std::size_t i = 0; i < n; ++i) cell[i] = ScreenCell{static_cast<char32_t>(static_cast<unsigned char>(run[i])), pen_change_, pen_style_};
    x_ += n;
    r.used = std::max(r.used, x_);
    run.remove_prefix(n);
  }
}

bool Screen::join(char32_t mark) {
  if (x_ == 0) return false;
  ScreenRow& r = row(y_);
  // A cursor waiting past the edge has its character in the last column; from a right half the
  // mark moves on to the left one, which holds the character.
  std::size_t at = std::min(x_, cols_) - 1;
  if (r.cells[at].c == kWideTail) {
    if (at == 0) return false;
    --at;
  }
  if (r.cells[at].c == kEdgeGap) return false;
  auto& marks = r.marks[static_cast<std::uint32_t>(at)];
  // Marks over the limit are dropped but still count as joined, so the caller does not print them
  // in cells of their own.
  if (marks.size() < kMaxMarksPerCell) marks.push_back(mark);
  return true;
}

void Screen::line_feed() {
  edge_erased_ = false;
  if (y_ == bottom_) {
    scroll_up(top_, bottom_, 1, true);
  } else if (y_ + 1 < kRows) {
    // The row keeps saying whether it continues the one above: line editors move down through the
    // lines they wrapped with line feeds, and the export keeps such a line whole.
    ++y_;
  }
  // A waiting cursor settles on the last column, so the next character does not wrap a second
  // time.
  restrict_x();
}

void Screen::reverse_index() {
  edge_erased_ = false;
  if (y_ == top_) scroll_down(top_, bottom_, 1);
  else if (y_ > 0) --y_;
}

void Screen::backspace() {
  edge_erased_ = false;
  restrict_x();
  if (x_ > 0) --x_;
}

void Screen::tab() {
  edge_erased_ = false;
  // Stops are every 8 columns: 0 and 7 go to 8, 8 goes to 16, and 75 of 80 stops at 79.
  x_ = std::min((std::min(x_, cols_) / 8 + 1) * 8, cols_ - 1);
}

void Screen::scroll_up(std::size_t top, std::size_t bottom, std::size_t n, bool to_sink) {
  // Scrolling by the region's height already empties it, so larger counts add no work.
  n = std::min(n, bottom - top + 1);
  Rows& rows = *rows_;
  for (std::size_t i = 0; i < n; ++i) {
    ScreenRow r = std::move(rows[top]);
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(top));
    // Must come before the reset, which empties the row. Rows of the alternate screen, or of a
    // region starting below the top, are not passed on.
    if (to_sink && rows_ == &normal_ && top == 0) sink_.row(r);
    reset_row(r);
    // The erase moved the rows below up by one, so inserting at `bottom` refills the region and
    // leaves rows outside it in place.
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(bottom), std::move(r));
  }
}

void Screen::scroll_down(std::size_t top, std::size_t bottom, std::size_t n) {
  n = std::min(n, bottom - top + 1);
  Rows& rows = *rows_;
  for (std::size_t i = 0; i < n; ++i) {
    ScreenRow r = std::move(rows[bottom]);
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(bottom));
    reset_row(r);
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(top), std::move(r));
  }
}

bool Screen::row_in_use(const ScreenRow& r) {
  if (!r.marks.empty()) return true;
  // A styled space counts as content, since its colours may show.
  return std::any_of(r.cells.begin(), r.cells.begin() + static_cast<std::ptrdiff_t>(r.used),
                     [](const ScreenCell& c) { return c.c != U' ' || c.style != 0; });
}

void Screen::flush() {
  std::size_t used = kRows;
  while (used > 0 && !row_in_use(normal_[used - 1])) --used;
  // Blank rows above the last one in use are sent too, keeping the spacing. The normal screen is
  // read even while the alternate one is active.
  for (std::size_t y = 0; y < used; ++y) sink_.row(normal_[y]);
  for (auto& r : normal_) reset_row(r);
  for (auto& r : alternate_) reset_row(r);
  rows_ = &normal_;
  x_ = y_ = top_ = 0;
  bottom_ = kRows - 1;
  insert_ = origin_ = edge_erased_ = false;
  saved_normal_ = saved_alternate_ = Saved{};
}

}  // namespace bq::panes
