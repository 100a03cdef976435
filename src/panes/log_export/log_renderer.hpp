#pragma once
// The two decoded forms of a pane log. A renderer takes the scanner's items (text runs and control
// sequences) and appends UTF-8 output to a string that its caller drains from time to time, so a log of
// any length renders in bounded memory.
#include <cstddef>
#include <string>
#include <string_view>

#include "panes/log_export/escape_scanner.hpp"
#include "panes/log_export/utf8_decoder.hpp"

namespace bq::panes {

// The log as a coloured HTML page: text escaped, colour changes as styled spans, everything else dropped.
class HtmlRenderer {
public:
  HtmlRenderer();
  void take(const ScanItem& item);
  void finish();
  std::string& out() { return out_; }

private:
  void put(char32_t c);
  void graphic_rendition(std::string_view params);

  std::string out_;
  Utf8Decoder decoder_;
  int fg_ = -1;  // palette index 0..15, or -1
  int bg_ = -1;
  bool bold_ = false;
  bool span_open_ = false;
};

// The log as plain text, line by line as a terminal would have shown it.
class TextRenderer {
public:
  // Cursor moves may pad a line with spaces up to this column, no further (a corrupt log cannot ask for
  // gigabytes of padding); a line that is already longer may be crossed freely.
  static constexpr std::size_t kMaxPadColumn = 4096;
  // A line that grows this long wraps, as on a terminal, so the current line never grows without bound.
  static constexpr std::size_t kMaxLineCells = std::size_t{1} << 20;

  void take(const ScanItem& item);
  void finish();
  std::string& out() { return out_; }

private:
  void put(char32_t c);
  void put_cell(char32_t c);
  void put_ascii_run(std::string_view run);
  void control_sequence(std::string_view params, char final);
  std::size_t move_limit() const;
  void emit_line();
  void out_char(char32_t c);

  std::string out_;
  Utf8Decoder decoder_;
  std::u32string line_;
  std::size_t cursor_ = 0;
  bool started_ = false;  // leading spaces and line feeds of the whole output are left out
};

}  // namespace bq::panes
