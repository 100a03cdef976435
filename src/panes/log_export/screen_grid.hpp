#pragma once
// The screen a pane's output was drawn on, for the decoded forms of its log: a grid of rows of the
// terminal's width, with a cursor, fed the same output the terminal was. Rows that scroll off its top
// go to a RowSink, as into the terminal's scrollback; what stands on the screen at the end goes there
// too. Full-screen programs draw on an alternate screen that never reaches the sink, so the normal
// screen is left as the terminal left it. Rows that continue a line the terminal wrapped say so, and
// a change of width wraps those lines anew, as the terminal does.
//
// The grid is bounded (kRows rows of at most kMaxColumns cells, combining marks bounded per cell), and
// every operation costs time in proportion to the cells it touches, whatever counts a log asks for.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "panes/log_export/line_edits.hpp"

namespace bq::panes {

// A character and the colour change it was written under (the text form leaves both 0).
struct ScreenCell {
  char32_t c = U' ';
  std::uint32_t change = 0;
  std::uint16_t style = 0;
};

struct ScreenRow {
  std::vector<ScreenCell> cells;                   // always the screen's width
  std::map<std::uint32_t, std::u32string> marks;   // combining marks joined to cells, by column
  bool wrapped = false;                            // continues the row above: one line, wrapped
  std::size_t used = 0;  // the cells from here on are blank and unmarked (clearing a row costs what it held)
};

// Where the screen's rows go, and the colour changes it does not read itself.
class RowSink {
public:
  // A row leaves the screen (in order, top first).
  virtual void row(const ScreenRow& row) = 0;
  // The parameters of a colour change (CSI m without a private marker).
  virtual void graphic_rendition(std::string_view) {}

protected:
  ~RowSink() = default;
};

class Screen {
public:
  // Rows of the screen: more than most panes show, so that moves up over what a taller pane showed
  // still find it; rows below what a program used are never written out.
  static constexpr std::size_t kRows = 100;
  // Widths beyond this are taken as this (no terminal's row is nearly as wide).
  static constexpr std::size_t kMaxColumns = 2048;
  static constexpr std::size_t kMaxMarksPerCell = 8;

  Screen(std::size_t columns, RowSink& sink);

  std::size_t columns() const { return cols_; }
  // A new width: lines wrapped on the normal screen wrap anew, the cursor staying on its character.
  void resize(std::size_t columns);

  // What printing puts in a cell's colour fields from now on.
  void set_pen(std::uint32_t change, std::uint16_t style) {
    pen_change_ = change;
    pen_style_ = style;
  }
  // Writes a character `width` (1 or 2) cells wide at the cursor, wrapping first when it does not fit.
  void put(char32_t c, int width);
  // Writes one-cell characters, as put() would one by one.
  void put_ascii(std::string_view run);
  // Joins a zero-width mark to the character before the cursor; false when there is none.
  bool join(char32_t mark);

  void carriage_return() { x_ = 0; edge_erased_ = false; }
  void line_feed();
  void reverse_index();
  void backspace();
  void tab();

  // A control sequence: its parameter text and final byte.
  void control_sequence(std::string_view params, char final);
  // ESC and the byte after it (7, 8, D, E, M, c).
  void escape(char second);

  // Everything on the normal screen goes to the sink (rows down to the last that holds anything),
  // and the screen starts afresh: the end of the log, or a gap in it.
  void flush();

private:
  using Rows = std::deque<ScreenRow>;
  struct Saved {
    std::size_t x = 0;
    std::size_t y = 0;
    bool origin = false;
  };

  ScreenRow blank_row() const;
  ScreenCell blank() const { return ScreenCell{U' ', pen_change_, 0}; }
  ScreenRow& row(std::size_t y) { return (*rows_)[y]; }
  void restrict_x() {
    if (x_ >= cols_) x_ = cols_ - 1;
  }
  void set_cell(ScreenRow& r, std::size_t x, const ScreenCell& cell);
  void clear_halves(ScreenRow& r, std::size_t from, std::size_t to);  // wide characters cut at either edge
  void erase_cells(ScreenRow& r, std::size_t from, std::size_t to);
  void reset_row(ScreenRow& r);
  static bool row_in_use(const ScreenRow& r);
  void wrap_for(std::size_t width);
  // Scrolls rows [top, bottom] up by n; rows leaving the top of the normal screen go to the sink when
  // `to_sink` (scrolled by output, as into the scrollback), else they are gone.
  void scroll_up(std::size_t top, std::size_t bottom, std::size_t n, bool to_sink = false);
  void scroll_down(std::size_t top, std::size_t bottom, std::size_t n);
  void push_out(ScreenRow&& r);

  // screen_controls.cpp
  void erase_display(std::uint64_t mode);
  void erase_line(std::uint64_t mode);
  void insert_blanks(std::size_t n);
  void delete_chars(std::size_t n);
  void insert_lines(std::size_t n, bool insert);
  void set_mode(std::string_view params, bool on);
  void switch_screen(bool alternate);
  void save_cursor();
  void restore_cursor();
  void move_to(std::size_t row, std::size_t column);
  void cursor_up(std::size_t n);
  void cursor_down(std::size_t n);

  // screen_reflow.cpp
  // One line of the normal screen, its rows joined.
  struct Line {
    std::vector<ScreenCell> cells;
    std::vector<std::pair<std::size_t, std::u32string>> marks;  // by index into cells
    bool continues = false;  // its first row continues a row that already left the screen
    bool started = false;    // a row of the screen began it (it may hold no cells: a blank row)
  };
  void reflow(std::size_t columns);
  void fit_row(ScreenRow& r, std::size_t columns) const;
  void append_rewrapped(Line& line, std::size_t columns, std::vector<ScreenRow>& rows) const;

  RowSink& sink_;
  std::size_t cols_;
  Rows normal_;
  Rows alternate_;
  Rows* rows_ = &normal_;
  std::size_t x_ = 0;  // == cols_: the cursor waits past the last column for the next character
  std::size_t y_ = 0;
  std::size_t top_ = 0;
  std::size_t bottom_ = kRows - 1;
  std::uint32_t pen_change_ = 0;
  std::uint16_t pen_style_ = 0;
  bool insert_ = false;
  bool autowrap_ = true;
  bool origin_ = false;
  // The space in the last column was erased while the cursor waited past it: a line editor's wrap
  // (" ", CSI K, then a wide character that did not fit), the same gap a wide character leaves there.
  bool edge_erased_ = false;
  Saved saved_normal_;
  Saved saved_alternate_;
};

}  // namespace bq::panes
