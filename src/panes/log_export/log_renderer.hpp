#pragma once
// The two decoded forms of a pane log. A renderer takes the scanner's items (text runs and control
// sequences) and appends UTF-8 output to a string that its caller drains from time to time, so a log of
// any length renders in bounded memory.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panes/log_export/escape_scanner.hpp"
#include "panes/log_export/line_edits.hpp"
#include "panes/log_export/screen_feed.hpp"
#include "panes/log_export/utf8_decoder.hpp"

namespace bq::panes {

// The first piece of a control sequence's parameter text (split at ";", empty pieces kept) whose ASCII
// digits are not empty and fit 64 bits: so ";5", "0" and "?7" give 5, 0 and 7. None: no such piece.
std::optional<std::uint64_t> first_number(std::string_view params);

// The log as a coloured HTML page: text escaped, colour changes as styled spans, everything else dropped.
// The current line is held as the terminal's row was (line_edits.hpp): a lone CR sends the text after
// it over the line from its start (a browser would draw the CR as a line break), and backspaces, tabs,
// cursor moves, erases and deleted characters act in the line as they did on the screen. A tab moves
// the cursor to the next multiple of 8 columns, so the page does not lay it out by its own font's
// widths; the other control characters take a cell each and are written as they are.
//
// Once the terminal's width is known (set_columns), the log is drawn on a Screen of that width
// instead, and the page is its rows: every line the screen showed, as it showed it last.
class HtmlRenderer : private RowSink {
public:
  // A line that grows this long is written out as it stands (the page wraps it anyway; a terminal's CR
  // goes back only to the start of its row too), so the current line and the markup written for it at
  // once stay small; a later CR overwrites only what came after. Moves pad no further than the text
  // form's TextRenderer::kMaxPadColumn.
  static constexpr std::size_t kMaxLineCells = std::size_t{1} << 16;

  HtmlRenderer();
  void take(const ScanItem& item);
  // The terminal's width in columns from here on; 0 (not known) before any width keeps the log on one
  // endless line.
  void set_columns(std::size_t columns);
  // A line of the program's own where the log misses output: the line before it ends as it stood.
  void note(std::string_view text);
  // Ends the page; a `note` (a log that stops short says so) stands on a line of its own at the end.
  void finish(std::string_view note = {});
  std::string& out() { return out_; }

  // A character and the colour change it was written under: each change is a span of its own, even one
  // that leaves the style as it was.
  struct Cell {
    char32_t c;
    std::uint32_t change;
    std::uint16_t style;
  };

private:
  void put(char32_t c);
  void put_printable(char32_t c);
  void put_cell(char32_t c, int width);
  void put_ascii_run(std::string_view run);
  void settle_cr();
  void line_control(std::string_view params, char final);
  std::size_t move_limit() const;
  Cell blank() const { return Cell{U' ', change_, 0}; }  // what moves and erases leave: no colour
  void emit_line();
  void end_line();
  void write_note(std::string_view text);
  void switch_span(std::uint32_t change, std::uint16_t style);
  void write_escaped(char32_t c);
  void graphic_rendition(std::string_view params) override;
  void row(const ScreenRow& row) override;
  void close_span();

  std::string out_;
  Utf8Decoder decoder_;
  std::unique_ptr<ScreenFeed> screen_;
  bool rows_out_ = false;          // a screen row went out since the start or the last note
  std::size_t held_blanks_ = 0;    // blanks that end the last row: part of the line if the next row continues it
  int fg_ = -1;  // palette index 0..15, or -1
  int bg_ = -1;
  bool bold_ = false;
  std::uint32_t change_ = 0;  // counts colour changes
  std::uint16_t style_ = 0;   // fg_, bg_ and bold_ packed
  CellLine<Cell> line_{kMaxLineCells};
  int join_ = 0;  // the width of the character just printed, which a zero-width one joins; 0 after anything else
  bool cr_pending_ = false;  // a CR whose next character decides: LF keeps it, anything else overwrites
  bool line_open_ = false;   // what was written last is not a line break
  // The span open in out_: the change and style it was opened for.
  bool span_open_ = false;
  std::uint32_t span_change_ = 0;
  std::uint16_t span_style_ = 0;
};

// The log as plain text, line by line as a terminal would have shown it; with the terminal's width
// known, drawn on a Screen as HtmlRenderer is.
class TextRenderer : private RowSink {
public:
  // Cursor moves may pad a line with spaces up to this column, no further (a corrupt log cannot ask for
  // gigabytes of padding); a line that is already longer may be crossed freely.
  static constexpr std::size_t kMaxPadColumn = 4096;
  // A line that grows this long wraps, as on a terminal, so the current line never grows without bound.
  static constexpr std::size_t kMaxLineCells = std::size_t{1} << 20;

  void take(const ScanItem& item);
  // The terminal's width in columns from here on; see HtmlRenderer.
  void set_columns(std::size_t columns);
  // A line of the program's own where the log misses output: the line before it ends as it stood.
  void note(std::string_view text);
  // Ends the text; a `note` (a log that stops short says so) stands on a line of its own at the end.
  void finish(std::string_view note = {});
  std::string& out() { return out_; }

private:
  void put(char32_t c);
  void put_printable(char32_t c);
  void put_cell(char32_t c, int width);
  void put_ascii_run(std::string_view run);
  void control_sequence(std::string_view params, char final);
  std::size_t move_limit() const;
  void emit_line();
  void end_line();
  void emit_cells();
  void out_char(char32_t c);
  void row(const ScreenRow& row) override;

  std::string out_;
  Utf8Decoder decoder_;
  std::unique_ptr<ScreenFeed> screen_;
  bool rows_out_ = false;        // as in HtmlRenderer
  std::size_t held_blanks_ = 0;  // as in HtmlRenderer
  CellLine<char32_t> line_{kMaxLineCells};
  int join_ = 0;  // as in HtmlRenderer
  bool started_ = false;  // leading spaces and line feeds of the whole output are left out
  bool line_open_ = false;  // what was written last is not a line feed
};

// How many cells a character written at the cursor takes (1 or 2), or 0 when it joins the character
// just written before it; `join` is the terminal's state for that, carried from one character to the
// next (0 after anything that is not a printed character). C1 characters take a cell of their own.
int cell_width(char32_t c, int& join);

// The count of CSI P (delete characters), @ (insert) and X (erase): its first number, where 0 or none
// means 1.
std::size_t deleted_cells(std::string_view params);

// Whether the parameters of CSI h or l (set or reset modes) name insert mode, 4; a private mode list
// ("?4") does not.
bool sets_insert_mode(std::string_view params);

// The control sequences that edit the current line, alike in both forms: cursor moves (C, a, D, G, `),
// erases (K, X), deleted and inserted characters (P, @) and insert mode (h, l). `settle` runs
// before any of them that moves the cursor or changes cells; every other sequence is left alone.
template <class Cell, class Settle>
void edit_line(CellLine<Cell>& line, std::string_view params, char final, const Cell& blank, std::size_t limit,
               Settle&& settle) {
  if (final == 'h' || final == 'l') {
    if (sets_insert_mode(params)) line.set_insert(final == 'h');
    return;
  }
  if (std::string_view("CaDG`KP@X").find(final) == std::string_view::npos) return;
  settle();
  switch (final) {
    case 'K': line.erase(first_number(params), blank); break;
    case 'P': line.delete_cells(deleted_cells(params), blank); break;
    case '@': line.insert_cells(deleted_cells(params), blank); break;
    case 'X': line.erase_cells(deleted_cells(params), blank); break;
    default: line.move(final, first_number(params), limit); break;
  }
}

}  // namespace bq::panes
