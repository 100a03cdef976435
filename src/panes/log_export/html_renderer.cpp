#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <vector>

#include "panes/log_export/line_edits.hpp"
#include "panes/log_export/log_renderer.hpp"

namespace bq::panes {
namespace {

// Normal colours (codes 30-37, 40-47) then bright ones (90-97, 100-107).
constexpr std::array<std::string_view, 16> kPalette = {
    "#000000", "#cd3131", "#0dbc79", "#e5e510", "#2472c8", "#bc3fbc", "#11a8cd", "#e5e5e5",
    "#666666", "#f14c4c", "#23d18b", "#f5f543", "#3b8eea", "#d670d6", "#29b8db", "#ffffff",
};

// A piece of parameter text is a code when it is a decimal number 0..65535, an optional "+" first.
bool read_code(std::string_view piece, std::uint16_t& code) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return false;
  const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), code);
  return ec == std::errc() && end == piece.data() + piece.size();
}

// Printable ASCII that HTML does not reserve: it takes one cell each and needs no escaping.
bool is_plain_ascii(char c) {
  return c >= 0x20 && c < 0x7F && c != '"' && c != '&' && c != '\'' && c != '<' && c != '>';
}

}  // namespace

HtmlRenderer::HtmlRenderer() {
  out_ = "<!doctype html><html><head><meta charset=\"utf-8\"><style>body{margin:0;background:#0c0c0c;"
         "color:#cccccc}pre{margin:0;padding:12px;white-space:pre-wrap;font-family:Consolas,'Courier New',"
         "monospace;font-size:13px;line-height:1.35}</style></head><body><pre>";
}

void HtmlRenderer::take(const ScanItem& item) {
  if (screen_) {
    screen_->take(item);
    return;
  }
  auto put_char = [this](char32_t c) { put(c); };
  switch (item.kind) {
    case ScanItem::Kind::Text:
      decoder_.feed_runs(item.bytes, is_plain_ascii, [this](std::string_view run) { put_ascii_run(run); }, put_char);
      break;
    case ScanItem::Kind::Csi:
      decoder_.flush(put_char);
      join_ = 0;
      if (item.final == 'm') graphic_rendition(item.bytes);
      else line_control(item.bytes, item.final);
      break;
    case ScanItem::Kind::Dropped:
      decoder_.flush(put_char);
      join_ = 0;
      break;
    case ScanItem::Kind::NeedMore: break;
  }
}

void HtmlRenderer::end_line() {
  decoder_.flush([this](char32_t c) { put(c); });
  cr_pending_ = false;  // nothing came after it to overwrite the line
  join_ = 0;
  emit_line();
  if (span_open_) out_ += "</span>";
  span_open_ = false;
}

void HtmlRenderer::write_note(std::string_view text) {
  if (line_open_) out_ += '\n';
  out_ += "<span style=\"color:#f14c4c;font-weight:700;\">";
  Utf8Decoder decoder;
  auto put_char = [this](char32_t c) { write_escaped(c); };
  decoder.feed(text, put_char);
  decoder.flush(put_char);
  out_ += "</span>\n";
  line_open_ = false;
}

void HtmlRenderer::set_columns(std::size_t columns) {
  if (screen_) {
    if (columns != 0) screen_->screen().resize(columns);
    return;
  }
  if (columns == 0) return;
  end_line();  // what came before the first width stands as it was, on lines of its own
  rows_out_ = line_open_;
  RowSink& sink = *this;
  screen_ = std::make_unique<ScreenFeed>(columns, sink);
  screen_->screen().set_pen(change_, style_);
}

void HtmlRenderer::close_span() {
  if (span_open_) out_ += "</span>";
  span_open_ = false;
  span_change_ = ~change_;
}

// A row of the screen, as TextRenderer::row writes it, in its colours.
void HtmlRenderer::row(const ScreenRow& row) {
  if (row.wrapped && rows_out_) {
    if (held_blanks_ > 0) close_span();
    out_.append(held_blanks_, ' ');
  } else if (rows_out_) {
    close_span();
    out_ += '\n';
    line_open_ = false;
  }
  rows_out_ = true;
  held_blanks_ = 0;
  const auto& cells = row.cells;
  std::size_t len = row.used;
  held_blanks_ = cells.size() - row.used;
  while (len > 0 && ((cells[len - 1].c == U' ' && cells[len - 1].style == 0) || cells[len - 1].c == kEdgeGap) &&
         row.marks.count(static_cast<std::uint32_t>(len - 1)) == 0) {
    held_blanks_ += cells[len - 1].c == U' ' ? 1 : 0;
    --len;
  }
  if (len > 0) line_open_ = true;
  for (std::size_t i = 0; i < len; ++i) {
    const ScreenCell& cell = cells[i];
    if (is_placeholder(cell.c)) continue;
    switch_span(cell.change, cell.style);
    write_escaped(cell.c);
    if (row.marks.empty()) continue;
    if (const auto it = row.marks.find(static_cast<std::uint32_t>(i)); it != row.marks.end()) {
      for (const char32_t mark : it->second) append_utf8(out_, mark);
    }
  }
}

void HtmlRenderer::note(std::string_view text) {
  if (screen_) {
    screen_->screen().flush();
    close_span();
    rows_out_ = false;
    held_blanks_ = 0;
  }
  end_line();
  write_note(text);
  // The text after the gap opens its own span, even in the colours it had before.
  span_change_ = ~change_;
}

void HtmlRenderer::finish(std::string_view note) {
  if (screen_) screen_->screen().flush();
  end_line();
  if (!note.empty()) write_note(note);
  out_ += "</pre></body></html>";
}

void HtmlRenderer::put(char32_t c) {
  if (cr_pending_) {
    cr_pending_ = false;
    line_.carriage_return();  // a lone CR: what follows overwrites the row from its start
    if (c == '\n') {
      emit_line();
      switch_span(change_, style_);
      out_ += "\r\n";
      line_open_ = false;
      return;
    }
  }
  if (c >= 0x20 && c != 0x7F) {
    put_printable(c);
    return;
  }
  join_ = 0;
  switch (c) {
    case '\r': cr_pending_ = true; break;
    case '\b': line_.backspace(); break;
    case '\t':
      // To the next multiple of 8, as on the screen: what it passes stays, and text after it pads.
      if (const auto stop = std::min(line_.tab_stop(), std::max(move_limit(), line_.cursor())); stop != line_.cursor()) {
        line_.set_cursor(stop);
      }
      break;
    case '\n':
      emit_line();
      switch_span(change_, style_);
      out_ += '\n';
      line_open_ = false;
      break;
    default: put_cell(c, 1);  // the other control characters: the page shows them preformatted
  }
}

void HtmlRenderer::put_printable(char32_t c) {
  const int width = cell_width(c, join_);
  if (width > 0) put_cell(c, width);
  else if (!line_.join(c)) put_cell(c, 1);
}

void HtmlRenderer::put_ascii_run(std::string_view run) {
  settle_cr();
  join_ = 1;
  for (const char c : run) put_cell(static_cast<char32_t>(c), 1);
}

void HtmlRenderer::put_cell(char32_t c, int width) {
  if (line_.cursor() + static_cast<std::size_t>(width) > kMaxLineCells) emit_line();  // moves the cursor home
  line_.put(Cell{c, change_, style_}, width, blank());
}

// A CR is lone once text, a cursor move or an erase follows it: they act on the line from its start.
void HtmlRenderer::settle_cr() {
  if (!cr_pending_) return;
  cr_pending_ = false;
  line_.carriage_return();
}

std::size_t HtmlRenderer::move_limit() const { return std::max(TextRenderer::kMaxPadColumn, line_.size()); }

// Cursor moves, erases, inserted and deleted characters and insert mode act in the line as in the text
// form, so the text a CR sends over the line lands where the screen put it; every other sequence
// leaves no trace.
void HtmlRenderer::line_control(std::string_view params, char final) {
  edit_line(line_, params, final, blank(), move_limit(), [this] { settle_cr(); });
}

void HtmlRenderer::emit_line() {
  const auto& cells = line_.cells();
  if (!cells.empty()) line_open_ = true;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const Cell& cell = cells[i];
    if (is_placeholder(cell.c)) continue;
    switch_span(cell.change, cell.style);
    write_escaped(cell.c);
    for (const char32_t mark : line_.marks_at(i)) append_utf8(out_, mark);
  }
  line_.clear();
}

void HtmlRenderer::switch_span(std::uint32_t change, std::uint16_t style) {
  if (change == span_change_ && style == span_style_) return;
  if (span_open_) out_ += "</span>";
  span_change_ = change;
  span_style_ = style;
  span_open_ = style != 0;
  if (!span_open_) return;
  const int fg = (style & 0x1F) - 1;
  const int bg = ((style >> 5) & 0x1F) - 1;
  out_ += "<span style=\"";
  if (fg >= 0) out_.append("color:").append(kPalette[static_cast<std::size_t>(fg)]).append(";");
  if (bg >= 0) out_.append("background-color:").append(kPalette[static_cast<std::size_t>(bg)]).append(";");
  if ((style >> 10) & 1) out_ += "font-weight:700;";
  out_ += "\">";
}

void HtmlRenderer::write_escaped(char32_t c) {
  switch (c) {
    case '"': out_ += "&quot;"; break;
    case '&': out_ += "&amp;"; break;
    case '\'': out_ += "&#39;"; break;
    case '<': out_ += "&lt;"; break;
    case '>': out_ += "&gt;"; break;
    default: append_utf8(out_, c);
  }
}

void HtmlRenderer::graphic_rendition(std::string_view params) {
  bool any = false;
  auto apply = [this](std::uint16_t code) {
    if (code == 0) {
      fg_ = bg_ = -1;
      bold_ = false;
    } else if (code == 1) {
      bold_ = true;
    } else if (code == 22) {
      bold_ = false;
    } else if (code >= 30 && code <= 37) {
      fg_ = code - 30;
    } else if (code >= 90 && code <= 97) {
      fg_ = code - 90 + 8;
    } else if (code == 39) {
      fg_ = -1;
    } else if (code >= 40 && code <= 47) {
      bg_ = code - 40;
    } else if (code >= 100 && code <= 107) {
      bg_ = code - 100 + 8;
    } else if (code == 49) {
      bg_ = -1;
    }
    // 38 and 48 get no special reading: the numbers after them count as codes of their own.
  };
  for (std::size_t at = 0; at <= params.size();) {
    const std::size_t semi = std::min(params.find(';', at), params.size());
    std::uint16_t code = 0;
    if (read_code(params.substr(at, semi - at), code)) {
      apply(code);
      any = true;
    }
    at = semi + 1;
  }
  if (!any) apply(0);
  // Every change is a span of its own, even one that leaves the style as it was.
  ++change_;
  style_ = static_cast<std::uint16_t>((fg_ + 1) | ((bg_ + 1) << 5) | ((bold_ ? 1 : 0) << 10));
  if (screen_) screen_->screen().set_pen(change_, style_);
}

}  // namespace bq::panes
