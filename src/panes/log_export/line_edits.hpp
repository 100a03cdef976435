#pragma once
// The edits of the current line that both decoded forms of a log make alike, so a move or an erase
// after a CR puts the same text in the same place in the text and in the HTML.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace bq::panes {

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

// CSI K with its first number: 1 blanks the line up to and with the cursor, 2 empties it, anything
// else cuts it at the cursor. The cursor then stands within the line.
template <class Line, class Cell>
void erase_in_line(Line& line, std::size_t& cursor, std::optional<std::uint64_t> n, const Cell& blank) {
  const std::uint64_t mode = n.value_or(0);
  if (mode == 1) {
    const std::size_t stop = std::min(cursor + 1, line.size());
    std::fill(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(stop), blank);
  } else if (mode == 2) {
    line.clear();
  } else if (cursor < line.size()) {
    line.resize(cursor);
  }
  cursor = std::min(cursor, line.size());
}

}  // namespace bq::panes
