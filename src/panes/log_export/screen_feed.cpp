#include "panes/log_export/screen_feed.hpp"

#include "panes/log_export/log_renderer.hpp"

namespace bq::panes {
namespace {

bool is_printable_ascii(char c) { return c >= 0x20 && c < 0x7F; }

// A private marker or an intermediate byte makes a sequence ending in "m" something else than a
// colour change (key modifier options, for one).
bool is_colour_change(std::string_view params) {
  for (const char c : params) {
    if ((c >= '<' && c <= '?') || (c >= 0x20 && c <= 0x2F)) return false;
  }
  return true;
}

}  // namespace

void ScreenFeed::take(const ScanItem& item) {
  auto put_char = [this](char32_t c) { put(c); };
  switch (item.kind) {
    case ScanItem::Kind::Text:
      decoder_.feed_runs(item.bytes, is_printable_ascii, [this](std::string_view run) {
        join_ = 1;
        screen_.put_ascii(run);
      }, put_char);
      break;
    case ScanItem::Kind::Csi:
      decoder_.flush(put_char);
      join_ = 0;
      if (item.final == 'm') {
        if (is_colour_change(item.bytes)) sink_.graphic_rendition(item.bytes);
      } else {
        screen_.control_sequence(item.bytes, item.final);
      }
      break;
    case ScanItem::Kind::Dropped:
      decoder_.flush(put_char);
      join_ = 0;
      if (item.final != 0) screen_.escape(item.final);
      break;
    case ScanItem::Kind::NeedMore: break;
  }
}

void ScreenFeed::put(char32_t c) {
  if (c < 0x20 || c == 0x7F) {
    join_ = 0;
    switch (c) {
      case '\b': screen_.backspace(); break;
      case '\t': screen_.tab(); break;
      case '\n':
      case '\v':
      case '\f': screen_.line_feed(); break;
      case '\r': screen_.carriage_return(); break;
      default: break;  // the bell and the other control characters leave no trace
    }
    return;
  }
  const int width = cell_width(c, join_);
  if (width > 0) screen_.put(c, width);
  else if (!screen_.join(c)) screen_.put(c, 1);
}

}  // namespace bq::panes
