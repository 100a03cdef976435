#pragma once
// Feeds the escape scanner's items to a Screen: text decoded from UTF-8 and laid out in cells by
// display width (a zero-width mark joins the character before it), control characters, control
// sequences and two-byte escapes, as the terminal read them.
#include <cstddef>

#include "panes/log_export/escape_scanner.hpp"
#include "panes/log_export/screen_grid.hpp"
#include "panes/log_export/utf8_decoder.hpp"

namespace bq::panes {

class ScreenFeed {
public:
  ScreenFeed(std::size_t columns, RowSink& sink) : sink_(sink), screen_(columns, sink) {}

  void take(const ScanItem& item);
  Screen& screen() { return screen_; }

private:
  void put(char32_t c);

  RowSink& sink_;
  Screen screen_;
  Utf8Decoder decoder_;
  int join_ = 0;  // the width of the character just printed, which a zero-width one joins; 0 after anything else
};

}  // namespace bq::panes
