#pragma once
// The current line of both decoded forms of a log that knows no terminal width, as the terminal's row
// held it: one endless row of cells counted by display width (a wide character takes two, the second
// a placeholder; a combining mark joins the cell it follows), with a cursor that may stand beyond the
// line's end. Writing, moving, erasing, inserting and deleting act on it as they acted on the screen,
// so the text and the HTML put the same text in the same place as the terminal did. (A log whose width
// is known is drawn on a Screen instead: screen_grid.hpp.)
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
  void set_cursor(std::size_t at) { cursor_ = at; }
  const std::vector<Cell>& cells() const { return cells_; }
  bool has_marks() const { return !marks_.empty(); }
  // The marks that joined cell `i` (empty for most).
  std::u32string_view marks_at(std::size_t i) const {
    if (marks_.empty()) return {};
    const auto it = marks_.find(i);
    return it == marks_.end() ? std::u32string_view() : std::u32string_view(it->second);
  }

  void clear() {
    cells_.clear();
    marks_.clear();
    cursor_ = 0;
  }

  // Writes `cell` (one or two columns wide) at the cursor, padding with `blank` up to it, and moves the
  // cursor past it. Half a wide character that it overwrites goes blank, as on the screen.
  void put(const Cell& cell, int width, const Cell& blank) {
    const auto w = static_cast<std::size_t>(width);
    if (insert_) insert_cells(w, blank);
    const std::size_t end = cursor_ + w;
    prepare(end, blank);
    cells_[cursor_] = cell;
    if (width == 2) cells_[cursor_ + 1] = with_code(cell, kWideTail);
    cursor_ = end;
  }

  // Writes a run of one-column cells made by make(char) at the cursor, as put() would one by one.
  template <class Make>
  void put_run(std::string_view run, Make&& make, const Cell& blank) {
    if (run.empty()) return;
    if (insert_) insert_cells(run.size(), blank);
    prepare(cursor_ + run.size(), blank);
    for (const char c : run) cells_[cursor_++] = make(c);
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
    auto it = marks_.find(at);
    if (it == marks_.end()) {
      if (marks_.size() >= kMaxMarkedCells) return true;
      it = marks_.emplace(at, std::u32string()).first;
    }
    if (it->second.size() < kMaxMarksPerCell) it->second.push_back(mark);
    return true;
  }

  // CR: to the start of the line.
  void carriage_return() { set_cursor(0); }

  // BS: one column left, not past the start.
  void backspace() {
    if (cursor_ > 0) --cursor_;
  }

  // CSI C, a, D, G and ` with their first number; forward moves and columns stop at `limit`.
  void move(char final, std::optional<std::uint64_t> n, std::size_t limit) { cursor_ = moved_cursor(cursor_, final, n, limit); }

  // Where a tab moves the cursor: the next multiple of 8.
  std::size_t tab_stop() const { return (cursor_ / 8) * 8 + 8; }

  // CSI K with its first number: 1 blanks the line up to and with the cursor, 2 empties it, anything
  // else cuts it at the cursor. A wide character cut in half goes blank whole. The cursor then stands
  // within the line.
  void erase(std::optional<std::uint64_t> n, const Cell& blank) {
    const std::uint64_t mode = n.value_or(0);
    if (mode == 1) {
      const std::size_t stop = std::min(cursor_ + 1, cells_.size());
      for (std::size_t i = 0; i < stop; ++i) set(i, blank);
      if (stop < cells_.size() && code(cells_[stop]) == kWideTail) set(stop, blank);
    } else {
      cut_at(mode == 2 ? 0 : cursor_, blank);
    }
    cursor_ = std::min(cursor_, cells_.size());
  }

  // Insert mode (CSI 4 h, ended by CSI 4 l): what is written pushes the rest of the row right.
  void set_insert(bool on) { insert_ = on; }

  // CSI @: inserts `count` blank cells at the cursor, the rest of the row moving right (past its right
  // edge they are lost); the cursor stays. A wide character that the cursor cuts in half goes blank.
  void insert_cells(std::size_t count, const Cell& blank) {
    if (cursor_ >= cells_.size() || count == 0) return;
    if (code(cells_[cursor_]) == kWideTail) {
      set(cursor_, blank);
      if (cursor_ > 0) set(cursor_ - 1, blank);
    }
    bound_shift(blank);
    const std::size_t edge = capacity_;
    count = std::min({count, edge - std::min(cursor_, edge), kMaxShift});
    cells_.insert(cells_.begin() + static_cast<std::ptrdiff_t>(cursor_), count, blank);
    if (!marks_.empty()) move_marks(cursor_, SIZE_MAX, count, true);
    if (cells_.size() > edge) {
      if (code(cells_[edge]) == kWideTail) set(edge - 1, blank);
      cut(edge);
    }
  }

  // CSI X: blanks `count` cells from the cursor on, within the row; the cursor stays. The halves of
  // wide characters across either edge go blank too.
  void erase_cells(std::size_t count, const Cell& blank) {
    if (cursor_ >= cells_.size() || count == 0) return;
    const std::size_t end = std::min(cursor_ + std::min(count, cells_.size()), cells_.size());
    if (cursor_ > 0 && code(cells_[cursor_]) == kWideTail) set(cursor_ - 1, blank);
    if (end < cells_.size() && code(cells_[end]) == kWideTail) set(end, blank);
    for (std::size_t i = cursor_; i < end; ++i) set(i, blank);
  }

  // CSI P: deletes `count` cells at the cursor, the rest of the row moving left; the cursor stays.
  // A wide character that loses one half goes blank.
  void delete_cells(std::size_t count, const Cell& blank) {
    if (cursor_ >= cells_.size() || count == 0) return;
    if (cursor_ > 0 && code(cells_[cursor_]) == kWideTail) set(cursor_ - 1, blank);
    bound_shift(blank);
    drop_cells(cursor_, std::min(count, cells_.size() - cursor_), blank);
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

  // The cells past kMaxShift from the cursor go before an insert or delete moves them.
  void bound_shift(const Cell& blank) {
    if (cells_.size() <= cursor_ + kMaxShift) return;
    const std::size_t at = cursor_ + kMaxShift;
    if (code(cells_[at]) == kWideTail) set(at - 1, blank);
    cut(at);
  }

  // Cuts the line at `at`; a wide character cut in half goes blank.
  void cut_at(std::size_t at, const Cell& blank) {
    if (at >= cells_.size()) return;
    if (at > 0 && code(cells_[at]) == kWideTail) set(at - 1, blank);
    cut(at);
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
  bool insert_ = false;
};

}  // namespace bq::panes
