// The control sequences and escapes that move the cursor or change the screen's cells, read as the
// page's terminal reads them. Colours are the renderer's business; every sequence not named here
// (queries, keyboard modes, titles, mouse reports) changes nothing that the export shows.
#include <algorithm>
#include <array>

#include "panes/log_export/screen_grid.hpp"

namespace bq::panes {
namespace {

// A control sequence's numbers (each at most 65535: no count can do more than the screen holds), its
// private marker ("?", ">", ...) and whether intermediate bytes came before the final byte.
struct Params {
  static constexpr std::size_t kMax = 16;
  std::array<std::uint32_t, kMax> n{};
  std::size_t count = 0;
  char marker = 0;
  bool intermediates = false;

  explicit Params(std::string_view text) {
    if (!text.empty() && text.front() >= '<' && text.front() <= '?') {
      marker = text.front();
      text.remove_prefix(1);
    }
    count = 1;
    for (const char c : text) {
      if (c >= '0' && c <= '9') {
        n[count - 1] = std::min<std::uint32_t>(n[count - 1] * 10 + static_cast<std::uint32_t>(c - '0'), 65535);
      } else if (c == ';') {
        if (count < kMax) ++count;
      } else if (c >= 0x20 && c <= 0x2F) {
        intermediates = true;
      }
    }
  }
  // The i-th number, where 0 or none means `fallback`.
  std::size_t at_least(std::size_t i, std::size_t fallback = 1) const {
    return i < count && n[i] != 0 ? n[i] : fallback;
  }
  std::uint32_t value(std::size_t i) const { return i < count ? n[i] : 0; }
};

}  // namespace

void Screen::control_sequence(std::string_view text, char final) {
  const Params p(text);
  edge_erased_ = false;
  if (p.intermediates) return;
  if (p.marker != 0) {
    if (p.marker == '?' && (final == 'h' || final == 'l')) set_mode(text.substr(1), final == 'h');
    return;
  }
  const std::size_t n = p.at_least(0);
  switch (final) {
    case '@': insert_blanks(n); break;
    case 'A': cursor_up(n); break;
    case 'B':
    case 'e': cursor_down(n); break;
    case 'C':
    case 'a':
      restrict_x();
      x_ = std::min(x_ + n, cols_ - 1);
      break;
    case 'D':
      restrict_x();
      x_ -= std::min(n, x_);
      break;
    case 'E':
    case 'F':
      final == 'E' ? cursor_down(n) : cursor_up(n);
      x_ = 0;
      break;
    case 'G':
    case '`': x_ = std::min(n - 1, cols_ - 1); break;
    case 'H':
    case 'f': move_to(p.at_least(0) - 1, p.at_least(1) - 1); break;
    case 'd': move_to(n - 1, std::min(x_, cols_ - 1)); break;
    case 'I':
      for (std::size_t i = 0; i < std::min(n, cols_); ++i) tab();
      break;
    case 'Z':
      restrict_x();
      x_ = x_ == 0 ? 0 : ((x_ - 1) / 8 >= n - 1 ? ((x_ - 1) / 8 - (n - 1)) * 8 : 0);
      break;
    case 'J': erase_display(p.value(0)); break;
    case 'K': erase_line(p.value(0)); break;
    case 'L':
    case 'M': insert_lines(n, final == 'L'); break;
    case 'P': delete_chars(n); break;
    case 'S': scroll_up(top_, bottom_, n); break;
    case 'T':
      if (p.count == 1) scroll_down(top_, bottom_, n);
      break;
    case 'X': {
      restrict_x();
      erase_cells(row(y_), x_, x_ + std::min(n, cols_));
      break;
    }
    case 'h':
    case 'l':
      for (std::size_t i = 0; i < p.count; ++i) {
        if (p.n[i] == 4) insert_ = final == 'h';
      }
      break;
    case 'r': {
      const std::size_t top = p.at_least(0) - 1;
      const std::size_t bottom = std::min(p.at_least(1, kRows), kRows) - 1;
      if (top < bottom) {
        top_ = top;
        bottom_ = bottom;
        move_to(0, 0);
      }
      break;
    }
    case 's':
      if (text.empty()) save_cursor();
      break;
    case 'u':
      if (text.empty()) restore_cursor();
      break;
    default: break;
  }
}

void Screen::escape(char second) {
  edge_erased_ = false;
  switch (second) {
    case '7': save_cursor(); break;
    case '8': restore_cursor(); break;
    case 'D': line_feed(); break;
    case 'E':
      x_ = 0;
      line_feed();
      break;
    case 'M': reverse_index(); break;
    case 'c': flush(); break;  // a full reset: what the screen held stays in the export
    default: break;
  }
}

void Screen::move_to(std::size_t row, std::size_t column) {
  if (origin_) row = std::min(row + top_, bottom_);
  y_ = std::min(row, kRows - 1);
  x_ = std::min(column, cols_ - 1);
}

void Screen::cursor_up(std::size_t n) {
  restrict_x();
  y_ -= y_ >= top_ ? std::min(n, y_ - top_) : std::min(n, y_);
}

void Screen::cursor_down(std::size_t n) {
  restrict_x();
  y_ = y_ <= bottom_ ? y_ + std::min(n, bottom_ - y_) : std::min(y_ + n, kRows - 1);
}

// A clear of the whole screen keeps what it showed, as the page keeps it in its scrollback; a clear
// of the scrollback (3) leaves the export whole.
void Screen::erase_display(std::uint64_t mode) {
  const auto x = static_cast<std::ptrdiff_t>(std::min(x_, cols_));
  switch (mode) {
    case 0:
      erase_cells(row(y_), static_cast<std::size_t>(x), cols_);
      if (x == 0) row(y_).wrapped = false;
      for (std::size_t y = y_ + 1; y < kRows; ++y) reset_row(row(y));
      break;
    case 1:
      for (std::size_t y = 0; y < y_; ++y) reset_row(row(y));
      erase_cells(row(y_), 0, static_cast<std::size_t>(x) + 1);
      break;
    case 2:
      if (rows_ == &normal_) {
        std::size_t used = kRows;
        while (used > 0 && !row_in_use(normal_[used - 1])) --used;
        for (std::size_t y = 0; y < used; ++y) sink_.row(normal_[y]);
      }
      for (auto& r : *rows_) reset_row(r);
      break;
    default: break;
  }
}

void Screen::erase_line(std::uint64_t mode) {
  ScreenRow& r = row(y_);
  switch (mode) {
    case 0:
      if (x_ >= cols_) edge_erased_ = true;  // the cursor waits past the last column: that cell stays
      erase_cells(r, x_, cols_);
      break;
    case 1: erase_cells(r, 0, std::min(x_, cols_ - 1) + 1); break;
    case 2: erase_cells(r, 0, cols_); break;
    default: break;
  }
}

// Inserts n blanks at the cursor, the rest of the row moving right; what passes its edge is lost.
void Screen::insert_blanks(std::size_t n) {
  restrict_x();
  ScreenRow& r = row(y_);
  n = std::min(n, cols_ - x_);
  if (x_ >= r.used) return;  // blanks before blanks
  if (r.cells[x_].c == kWideTail) {
    set_cell(r, x_, blank());
    if (x_ > 0) set_cell(r, x_ - 1, blank());
  }
  // A wide character whose right half goes past the edge goes blank.
  const bool cut_wide = x_ + n < cols_ && r.cells[cols_ - n].c == kWideTail;
  const auto begin = r.cells.begin() + static_cast<std::ptrdiff_t>(x_);
  std::move_backward(begin, r.cells.end() - static_cast<std::ptrdiff_t>(n), r.cells.end());
  std::fill(begin, begin + static_cast<std::ptrdiff_t>(n), blank());
  if (cut_wide) r.cells[cols_ - 1] = blank();
  r.used = std::min(cols_, r.used + n);
  if (!r.marks.empty()) {
    std::map<std::uint32_t, std::u32string> moved;
    for (auto& [at, marks] : r.marks) {
      if (at < x_) moved.emplace(at, std::move(marks));
      else if (at + n < cols_) moved.emplace(static_cast<std::uint32_t>(at + n), std::move(marks));
    }
    r.marks = std::move(moved);
  }
}

// Deletes n cells at the cursor, the rest of the row moving left; blanks come in at the edge.
void Screen::delete_chars(std::size_t n) {
  restrict_x();
  ScreenRow& r = row(y_);
  n = std::min(n, cols_ - x_);
  if (x_ >= r.used) return;  // nothing but blanks to delete
  if (x_ > 0 && r.cells[x_].c == kWideTail) set_cell(r, x_ - 1, blank());
  if (x_ + n < r.used && r.cells[x_ + n].c == kWideTail) set_cell(r, x_ + n, blank());
  const auto begin = r.cells.begin() + static_cast<std::ptrdiff_t>(x_);
  const auto end = r.cells.begin() + static_cast<std::ptrdiff_t>(r.used);
  const std::size_t kept = x_ + n < r.used ? r.used - n : x_;
  if (x_ + n < r.used) std::move(begin + static_cast<std::ptrdiff_t>(n), end, begin);
  std::fill(r.cells.begin() + static_cast<std::ptrdiff_t>(kept), end, blank());
  r.used = kept;
  if (!r.marks.empty()) {
    std::map<std::uint32_t, std::u32string> moved;
    for (auto& [at, marks] : r.marks) {
      if (at < x_) moved.emplace(at, std::move(marks));
      else if (at >= x_ + n) moved.emplace(static_cast<std::uint32_t>(at - n), std::move(marks));
    }
    r.marks = std::move(moved);
  }
}

void Screen::insert_lines(std::size_t n, bool insert) {
  if (y_ < top_ || y_ > bottom_) return;
  if (insert) scroll_down(y_, bottom_, n);
  else scroll_up(y_, bottom_, n);
  x_ = 0;
}

void Screen::set_mode(std::string_view params, bool on) {
  const Params p(params);
  for (std::size_t i = 0; i < p.count; ++i) {
    switch (p.n[i]) {
      case 6:
        origin_ = on;
        move_to(0, 0);
        break;
      case 7: autowrap_ = on; break;
      case 47:
      case 1047: switch_screen(on); break;
      case 1048: on ? save_cursor() : restore_cursor(); break;
      case 1049:
        if (on) save_cursor();
        switch_screen(on);
        if (!on) restore_cursor();
        break;
      default: break;
    }
  }
}

// The alternate screen starts blank each time and is forgotten when the program leaves it; the
// cursor goes along both ways.
void Screen::switch_screen(bool alternate) {
  Rows* want = alternate ? &alternate_ : &normal_;
  if (want == rows_) return;
  for (auto& r : alternate_) reset_row(r);
  rows_ = want;
  top_ = 0;
  bottom_ = kRows - 1;
}

void Screen::save_cursor() {
  (rows_ == &normal_ ? saved_normal_ : saved_alternate_) = Saved{std::min(x_, cols_ - 1), y_, origin_};
}

void Screen::restore_cursor() {
  const Saved& s = rows_ == &normal_ ? saved_normal_ : saved_alternate_;
  x_ = std::min(s.x, cols_ - 1);
  y_ = std::min(s.y, kRows - 1);
  origin_ = s.origin;
}

}  // namespace bq::panes
