#pragma once
// The current line of both decoded forms of a log, as the terminal's row held it: cells counted by
// display width (a wide character takes two, the second a placeholder; a combining mark joins the cell
// it follows), with a cursor that may stand beyond the line's end. Writing, moving, erasing and
// deleting act on it as they acted on the screen, so the text and the HTML put the same text in the
// same place as the terminal did.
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

// Where CSI C (forward), D (back) or G (to a column) with its first number puts the cursor; forward
// moves and columns stop at `limit`.
inline std::size_t moved_cursor(std::size_t cursor, char final, std::optional<std::uint64_t> n, std::size_t limit) {
  switch (final) {
    case 'C': {
      const std::size_t room = limit - std::min(cursor, limit);
      return cursor + static_cast<std::size_t>(std::min<std::uint64_t>(n.value_or(1), room));
    }
    case 'D': {
      const std::uint64_t by = n.value_or(1);
      return by >= cursor ? 0 : cursor - static_cast<std::size_t>(by);
    }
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
    const std::size_t end = cursor_ + static_cast<std::size_t>(width);
    prepare(end, blank);
    cells_[cursor_] = cell;
    if (width == 2) cells_[cursor_ + 1] = tail_of(cell);
    cursor_ = end;
  }

  // Writes a run of one-column cells made by make(char) at the cursor, as put() would one by one.
  template <class Make>
  void put_run(std::string_view run, Make&& make, const Cell& blank) {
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

  // CSI K with its first number: 1 blanks the line up to and with the cursor, 2 empties it, anything
  // else cuts it at the cursor. A wide character cut in half goes blank whole. The cursor then stands
  // within the line.
  void erase(std::optional<std::uint64_t> n, const Cell& blank) {
    const std::uint64_t mode = n.value_or(0);
    if (mode == 1) {
      const std::size_t stop = std::min(cursor_ + 1, cells_.size());
      for (std::size_t i = 0; i < stop; ++i) set(i, blank);
      if (stop < cells_.size() && code(cells_[stop]) == kWideTail) set(stop, blank);
    } else if (mode == 2) {
      cells_.clear();
      marks_.clear();
    } else if (cursor_ < cells_.size()) {
      if (cursor_ > 0 && code(cells_[cursor_]) == kWideTail) set(cursor_ - 1, blank);
      cut(cursor_);
    }
    cursor_ = std::min(cursor_, cells_.size());
  }

  // CSI P: deletes `count` cells at the cursor, the rest of the line moving left; the cursor stays.
  // A wide character that loses one half goes blank.
  void delete_cells(std::size_t count, const Cell& blank) {
    if (cursor_ >= cells_.size() || count == 0) return;
    if (cursor_ > 0 && code(cells_[cursor_]) == kWideTail) set(cursor_ - 1, blank);
    const std::size_t gone = std::min(count, cells_.size() - cursor_);
    const auto from = cells_.begin() + static_cast<std::ptrdiff_t>(cursor_);
    cells_.erase(from, from + static_cast<std::ptrdiff_t>(gone));
    if (!marks_.empty()) shift_marks(gone);
    if (cursor_ < cells_.size() && code(cells_[cursor_]) == kWideTail) set(cursor_, blank);
  }

private:
  static char32_t code(const Cell& cell) {
    if constexpr (std::is_same_v<Cell, char32_t>) return cell;
    else return cell.c;
  }
  static Cell tail_of(Cell cell) {
    if constexpr (std::is_same_v<Cell, char32_t>) return kWideTail;
    else {
      cell.c = kWideTail;
      return cell;
    }
  }

  void set(std::size_t i, const Cell& cell) {
    cells_[i] = cell;
    if (!marks_.empty()) marks_.erase(i);
  }

  void cut(std::size_t at) {
    cells_.resize(at);
    if (!marks_.empty()) marks_.erase(marks_.lower_bound(at), marks_.end());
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

  // After `gone` cells at the cursor were deleted: their marks go, later ones move left with their cells.
  void shift_marks(std::size_t gone) {
    marks_.erase(marks_.lower_bound(cursor_), marks_.lower_bound(cursor_ + gone));
    for (auto it = marks_.lower_bound(cursor_ + gone); it != marks_.end();) {
      auto node = marks_.extract(it++);
      node.key() -= gone;
      marks_.insert(std::move(node));
    }
  }

  std::vector<Cell> cells_;
  std::map<std::size_t, std::u32string> marks_;
  std::size_t cursor_ = 0;
};

}  // namespace bq::panes
