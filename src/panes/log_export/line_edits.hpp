#pragma once
// The current line of both decoded forms of a log, as the terminal's rows held it: cells counted by
// display width (a wide character takes two, the second a placeholder; a combining mark joins the cell
// it follows), with a cursor that may stand beyond the line's end. Writing, moving, erasing, inserting
// and deleting act on it as they acted on the screen, so the text and the HTML put the same text in
// the same place as the terminal did.
//
// When the terminal's width is known the line is the rows it wrapped into, joined: every row but the
// last is exactly that wide (a wide character that did not fit at a row's end left a gap there, not a
// space), a carriage return goes to the start of the cursor's row, edits stay within that row, the
// cursor may move up and down among the line's rows, and after the last column the cursor waits at
// the row's end for the next character, as a terminal's does. Without a width the line is one row.
// The renderers use it for logs that know no width; with a width they draw on a Screen (screen_grid.hpp).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace bq::panes {

// The second cell of a wide character: no character of its own (beyond Unicode, never written out).
inline constexpr char32_t kWideTail = 0x110000;
// The last cell of a row that a wide character did not fit into: nothing was written there, and the
// joined line shows nothing for it.
inline constexpr char32_t kEdgeGap = 0x110001;
inline bool is_placeholder(char32_t c) { return c >= kWideTail; }  // either of the above

// Where CSI C or a (forward), D (back) or G or ` (to a column) with its first number puts the cursor
// on a line of one row; forward moves and columns stop at `limit`.
inline std::size_t moved_cursor(std::size_t cursor, char final, std::optional<std::uint64_t> n, std::size_t limit) {
  switch (final) {
    case 'a':
    case 'C': {
      const std::size_t room = limit - std::min(cursor, limit);
      return cursor + static_cast<std::size_t>(std::min<std::uint64_t>(n.value_or(1), room));
    }
    case 'D': {
      const std::uint64_t by = n.value_or(1);
      return by >= cursor ? 0 : cursor - static_cast<std::size_t>(by);
    }
    case '`':
    case 'G': {
      const std::uint64_t column = n.value_or(1);
      return static_cast<std::size_t>(std::min<std::uint64_t>(column == 0 ? 0 : column - 1, limit));
    }
    default: return cursor;
  }
}

// `Cell` is char32_t, or a record whose member `c` is the character.
template <class Cell>
class CellLine {
public:
  // Combining marks kept for one cell, and cells of a line that may carry them: a flood of marks
  // cannot grow the line without bound (marks past these are dropped).
  static constexpr std::size_t kMaxMarksPerCell = 8;
  static constexpr std::size_t kMaxMarkedCells = std::size_t{1} << 14;

  // Inserting and deleting move the cells after the cursor; in a line without a width they move this
  // many at most (no terminal's row is nearly as wide), so that a log of such edits on one endless
  // line costs time in proportion to its length. What lies further from the cursor goes.
  static constexpr std::size_t kMaxShift = 4096;

  // Inserted cells push the line's end no further than `capacity` (what goes past is lost, as past a
  // row's right edge): inserts cannot grow the line without bound.
  explicit CellLine(std::size_t capacity = SIZE_MAX) : capacity_(capacity) {}

  std::size_t size() const { return cells_.size(); }
  bool empty() const { return cells_.empty(); }
  std::size_t cursor() const { return cursor_; }
  void set_cursor(std::size_t at) {
    cursor_ = at;
    pending_ = false;
  }
  const std::vector<Cell>& cells() const { return cells_; }
  bool has_marks() const { return !marks_.empty(); }
  // The marks that joined cell `i` (empty for most).
  std::u32string_view marks_at(std::size_t i) const {
    if (marks_.empty()) return {};
    const auto it = marks_.find(i);
    return it == marks_.end() ? std::u32string_view() : std::u32string_view(it->second);
  }

  // The terminal's width in columns from here on; 0 when it is not known.
  void set_columns(std::size_t columns) {
    columns_ = columns;
    pending_ = false;
  }
  std::size_t columns() const { return columns_; }

  void clear() {
    cells_.clear();
    marks_.clear();
    cursor_ = 0;
    pending_ = false;
  }

  // Writes `cell` (one or two columns wide) at the cursor, padding with `blank` up to it, and moves the
  // cursor past it. Half a wide character that it overwrites goes blank, as on the screen.
  void put(const Cell& cell, int width, const Cell& blank) {
    const auto w = static_cast<std::size_t>(width);
    wrap_for(w, blank);
    if (insert_) insert_cells(w, blank);
    const std::size_t end = cursor_ + w;
    prepare(end, blank);
    cells_[cursor_] = cell;
    if (width == 2) cells_[cursor_ + 1] = with_code(cell, kWideTail);
    cursor_ = end;
    note_row_end();
  }

  // Writes a run of one-column cells made by make(char) at the cursor, as put() would one by one.
  template <class Make>
  void put_run(std::string_view run, Make&& make, const Cell& blank) {
    while (!run.empty()) {
      wrap_for(1, blank);
      const std::size_t room = columns_ == 0 ? run.size() : row_start() + columns_ - cursor_;
      const std::string_view part = run.substr(0, std::min(room, run.size()));
      run.remove_prefix(part.size());
      if (insert_) insert_cells(part.size(), blank);
      prepare(cursor_ + part.size(), blank);
      for (const char c : part) cells_[cursor_++] = make(c);
      note_row_end();
    }
  }

  // Joins a zero-width mark to the character just written before the cursor; false when there is
  // none (the caller then gives it a cell of its own).
  bool join(char32_t mark) {
    if (cursor_ == 0 || cursor_ > cells_.size()) return false;
    std::size_t at = cursor_ - 1;
    if (code(cells_[at]) == kWideTail) {
      if (at == 0) return false;
      --at;
    }
    if (code(cells_[at]) == kEdgeGap) return false;
    auto it = marks_.find(at);
    if (it == marks_.end()) {
      if (marks_.size() >= kMaxMarkedCells) return true;
      it = marks_.emplace(at, std::u32string()).first;
    }
    if (it->second.size() < kMaxMarksPerCell) it->second.push_back(mark);
    return true;
  }

  // CR: to the start of the cursor's row.
  void carriage_return() { set_cursor(row_start()); }

  // BS: one column left, not past the row's start.
  void backspace() {
    settle();
    if (cursor_ > row_start()) --cursor_;
  }

  // CSI C, a, D, G and ` with their first number; without a width, forward moves and columns stop at
  // `limit`, with one at the row's last column.
  void move(char final, std::optional<std::uint64_t> n, std::size_t limit) {
    if (columns_ == 0) {
      cursor_ = moved_cursor(cursor_, final, n, limit);
      return;
    }
    settle();
    const std::size_t start = row_start();
    cursor_ = start + moved_cursor(cursor_ - start, final, n, columns_ - 1);
  }

  // Where a tab moves the cursor: the next multiple of 8, within the row (no further at its end).
  std::size_t tab_stop() const {
    if (columns_ == 0) return (cursor_ / 8) * 8 + 8;
    if (pending_) return cursor_;
    const std::size_t start = row_start();
    return start + std::min((cursor_ - start) / 8 * 8 + 8, columns_ - 1);
  }

  // CSI A (up) and B (down) by `rows`, among the rows of this line only (the rows above it were
  // written out); the column stays. Nothing without a width.
  void up(std::size_t rows) {
    if (columns_ == 0) return;
    settle();
    cursor_ -= std::min(rows, cursor_ / columns_) * columns_;
  }
  void down(std::size_t rows) {
    if (columns_ == 0) return;
    settle();
    const std::size_t below = line_rows() - std::min(line_rows(), cursor_ / columns_ + 1);
    cursor_ += std::min(rows, below) * columns_;
  }

  // LF: down to the next row of this line when there is one (true); false when the line ends here.
  bool line_feed() {
    if (columns_ == 0) return false;
    const std::size_t next = row_start() + columns_;
    if (next >= cells_.size()) return false;
    const std::size_t column = pending_ ? columns_ - 1 : cursor_ - row_start();
    set_cursor(next + column);
    return true;
  }

  // CSI K with its first number: 1 blanks the row up to and with the cursor, 2 empties the row,
  // anything else blanks it from the cursor on (the line is cut there when nothing follows). A wide
  // character cut in half goes blank whole. Without a width the cursor then stands within the line.
  // With the cursor waiting past a row's last column the screen keeps that column. A space there,
  // erased so and followed by a wide character, is a line editor's wrap (" ", CSI K, then the wide
  // character that did not fit): the same gap a wide character leaves at a row's end, no part of the
  // line.
  void erase(std::optional<std::uint64_t> n, const Cell& blank) {
    const std::uint64_t mode = n.value_or(0);
    const std::size_t start = row_start();
    const std::size_t at = pending_ ? cursor_ - 1 : cursor_;
    if (mode != 1 && mode != 2 && pending_) {
      erased_edge_ = at < cells_.size() && code(cells_[at]) == U' ' && marks_at(at).empty();
      return;
    }
    if (mode == 1) {
      const std::size_t stop = std::min({at + 1, row_edge(), cells_.size()});
      for (std::size_t i = start; i < stop; ++i) set(i, blank);
      if (stop < cells_.size() && code(cells_[stop]) == kWideTail) set(stop, blank);
    } else {
      blank_to_row_end(mode == 2 ? start : at, blank);
    }
    if (columns_ == 0) cursor_ = std::min(cursor_, cells_.size());
  }

  // Insert mode (CSI 4 h, ended by CSI 4 l): what is written pushes the rest of the row right.
  void set_insert(bool on) { insert_ = on; }

  // CSI @: inserts `count` blank cells at the cursor, the rest of the row moving right (past its right
  // edge they are lost); the cursor stays. A wide character that the cursor cuts in half goes blank.
  void insert_cells(std::size_t count, const Cell& blank) {
    settle();
    if (cursor_ >= cells_.size() || count == 0) return;
    if (code(cells_[cursor_]) == kWideTail) {
      set(cursor_, blank);
      if (cursor_ > 0) set(cursor_ - 1, blank);
    }
    bound_shift(blank);
    const std::size_t edge = std::min(row_edge(), capacity_);
    count = std::min({count, edge - std::min(cursor_, edge), kMaxShift});
    const bool rows_follow = edge < cells_.size() && row_edge() <= capacity_;
    if (rows_follow) drop_cells(edge - count, count, blank);  // what leaves the row at its edge is lost
    cells_.insert(cells_.begin() + static_cast<std::ptrdiff_t>(cursor_), count, blank);
    if (!marks_.empty()) move_marks(cursor_, SIZE_MAX, count, true);
    if (!rows_follow && cells_.size() > edge) {
      if (code(cells_[edge]) == kWideTail) set(edge - 1, blank);
      cut(edge);
    }
  }

  // CSI X: blanks `count` cells from the cursor on, within the row; the cursor stays. The halves of
  // wide characters across either edge go blank too.
  void erase_cells(std::size_t count, const Cell& blank) {
    settle();
    if (cursor_ >= cells_.size() || count == 0) return;
    const std::size_t end = std::min({cursor_ + std::min(count, cells_.size()), row_edge(), cells_.size()});
    if (cursor_ > 0 && code(cells_[cursor_]) == kWideTail) set(cursor_ - 1, blank);
    if (end < cells_.size() && code(cells_[end]) == kWideTail) set(end, blank);
    for (std::size_t i = cursor_; i < end; ++i) set(i, blank);
  }

  // CSI P: deletes `count` cells at the cursor, the rest of the row moving left; the cursor stays.
  // A wide character that loses one half goes blank.
  void delete_cells(std::size_t count, const Cell& blank) {
    settle();
    if (cursor_ >= cells_.size() || count == 0) return;
    if (cursor_ > 0 && code(cells_[cursor_]) == kWideTail) set(cursor_ - 1, blank);
    bound_shift(blank);
    const std::size_t edge = std::min(row_edge(), cells_.size());
    const std::size_t gone = std::min(count, edge - cursor_);
    drop_cells(cursor_, gone, blank);
    if (edge < cells_.size()) {  // the row keeps its width: blanks come in at its edge
      cells_.insert(cells_.begin() + static_cast<std::ptrdiff_t>(edge - gone), gone, blank);
      if (!marks_.empty()) move_marks(edge - gone, SIZE_MAX, gone, true);
    }
    if (cursor_ < cells_.size() && code(cells_[cursor_]) == kWideTail) set(cursor_, blank);
  }

private:
  static char32_t code(const Cell& cell) {
    if constexpr (std::is_same_v<Cell, char32_t>) return cell;
    else return cell.c;
  }
  static Cell with_code(Cell cell, char32_t c) {
    if constexpr (std::is_same_v<Cell, char32_t>) return c;
    else return cell.c = c, cell;
  }

  // The first cell of the cursor's row (0 without a width), and the cell past its last.
  std::size_t row_start() const {
    if (columns_ == 0) return 0;
    return pending_ ? cursor_ - columns_ : cursor_ / columns_ * columns_;
  }
  std::size_t row_edge() const { return columns_ == 0 ? SIZE_MAX : row_start() + columns_; }
  std::size_t line_rows() const { return columns_ == 0 ? 1 : (cells_.size() + columns_ - 1) / columns_; }

  // The cursor waiting past a row's last column comes back onto it, as before any edit or move.
  void settle() {
    if (!pending_) return;
    pending_ = false;
    --cursor_;
  }

  // Before writing `width` columns: a cursor waiting at a row's end goes on to the next row, and a
  // wide character that does not fit into what is left of a row leaves a gap there and goes on too.
  void wrap_for(std::size_t width, const Cell& blank) {
    if (columns_ == 0) return;
    if (pending_) {
      pending_ = false;
      if (erased_edge_ && width == 2) cells_[cursor_ - 1] = with_code(blank, kEdgeGap);
      return;
    }
    const std::size_t edge = row_start() + columns_;
    if (cursor_ + width <= edge || width > columns_) return;
    prepare(edge, blank);
    for (std::size_t i = cursor_; i < edge; ++i) cells_[i] = with_code(blank, kEdgeGap);
    cursor_ = edge;
  }
  void note_row_end() {
    pending_ = columns_ != 0 && cursor_ % columns_ == 0;
    erased_edge_ = false;
  }

  // Without a width, the cells past kMaxShift from the cursor go before an insert or delete moves them.
  void bound_shift(const Cell& blank) {
    if (columns_ != 0 || cells_.size() <= cursor_ + kMaxShift) return;
    const std::size_t at = cursor_ + kMaxShift;
    if (code(cells_[at]) == kWideTail) set(at - 1, blank);
    cut(at);
  }

  // Blanks the row from `at` to its edge; the line is cut there when no row follows.
  void blank_to_row_end(std::size_t at, const Cell& blank) {
    if (at >= cells_.size()) return;
    if (at > 0 && code(cells_[at]) == kWideTail) set(at - 1, blank);
    if (row_edge() >= cells_.size()) {
      cut(at);
      return;
    }
    for (std::size_t i = at; i < row_edge(); ++i) set(i, blank);
  }

  void set(std::size_t i, const Cell& cell) {
    cells_[i] = cell;
    if (!marks_.empty()) marks_.erase(i);
  }

  void cut(std::size_t at) {
    cells_.resize(at);
    if (!marks_.empty()) marks_.erase(marks_.lower_bound(at), marks_.end());
  }

  // Removes cells [at, at + count), later ones moving left with their marks; a wide character that
  // loses its left half goes blank.
  void drop_cells(std::size_t at, std::size_t count, const Cell& blank) {
    if (count == 0) return;
    if (at + count < cells_.size() && code(cells_[at + count]) == kWideTail) set(at + count, blank);
    if (at > 0 && code(cells_[at]) == kWideTail) set(at - 1, blank);
    const auto from = cells_.begin() + static_cast<std::ptrdiff_t>(at);
    cells_.erase(from, from + static_cast<std::ptrdiff_t>(count));
    if (marks_.empty()) return;
    marks_.erase(marks_.lower_bound(at), marks_.lower_bound(at + count));
    move_marks(at + count, SIZE_MAX, count, false);
  }

  // The marks of cells [from, to) move `by` cells right (or left) with their cells.
  void move_marks(std::size_t from, std::size_t to, std::size_t by, bool right) {
    std::map<std::size_t, std::u32string> moved;
    for (auto it = marks_.lower_bound(from); it != marks_.end() && it->first < to;) {
      auto node = marks_.extract(it++);
      node.key() = right ? node.key() + by : node.key() - by;
      moved.insert(std::move(node));
    }
    marks_.merge(moved);
  }

  // Makes cells [cursor_, end) exist and free to write: padding up to the cursor, the halves of wide
  // characters that stand across either edge blanked, the marks of the cells to be written dropped.
  void prepare(std::size_t end, const Cell& blank) {
    if (cursor_ > cells_.size()) cells_.resize(cursor_, blank);
    if (cursor_ > 0 && cursor_ < cells_.size() && code(cells_[cursor_]) == kWideTail) set(cursor_ - 1, blank);
    if (end < cells_.size() && code(cells_[end]) == kWideTail) set(end, blank);
    if (end > cells_.size()) cells_.resize(end, blank);
    if (!marks_.empty()) marks_.erase(marks_.lower_bound(cursor_), marks_.lower_bound(end));
  }

  std::vector<Cell> cells_;
  std::map<std::size_t, std::u32string> marks_;
  std::size_t cursor_ = 0;
  std::size_t capacity_;
  std::size_t columns_ = 0;
  bool pending_ = false;  // the cursor waits past its row's last column (cursor_ is the next row's start)
  bool erased_edge_ = false;  // while pending_: the space in the row's last column was erased
  bool insert_ = false;
};

}  // namespace bq::panes
