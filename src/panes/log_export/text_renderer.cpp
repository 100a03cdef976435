/*
 * Turns scanned terminal output into plain UTF-8 text, appended to out_. Until a width is known,
 * take() decodes text into line_, control sequences edit that line, and a line feed or an overlong
 * line writes it out. Once set_columns() gets a non-zero width, items go to screen_ instead, and
 * its rows come back through row(). Both paths share started_, which drops blanks and line feeds
 * ahead of the first other character, and line_open_, which tells whether out_ ends inside a line.
 * finish() comes last, since it writes what is still held.
 */
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "panes/log_export/line_edits.hpp"
#include "panes/log_export/log_renderer.hpp"
#include "terminal_transform/api.hpp"

namespace bq::panes {
namespace {

// U+0080 to U+009F do not count here, so they go on to cell_width() and take one cell.
bool is_control(char32_t c) { return c < 0x20 || c == 0x7F; }

bool is_printable_ascii(char c) { return c >= 0x20 && c < 0x7F; }

}  // namespace

// Reads the ';' fields in turn and answers the first that holds a digit and fits 64 bits. Other
// characters within a field are skipped, so "?25" gives 25 and ";7" gives 7.
std::optional<std::uint64_t> first_number(std::string_view params) {
  for (std::size_t at = 0; at <= params.size();) {
    const std::size_t semi = std::min(params.find(';', at), params.size());
    bool digits = false;
    bool fits = true;
    std::uint64_t value = 0;
    for (const char c : params.substr(at, semi - at)) {
      if (c < '0' || c > '9') continue;
      digits = true;
      const auto d = static_cast<std::uint64_t>(c - '0');
      // Tested before the multiplication, which would otherwise wrap around; a field that is too
      // large is passed over, not clamped.
      if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) fits = false;
      else value = value * 10 + d;
    }
    if (digits && fits) return value;
    at = semi + 1;
  }
  return std::nullopt;
}

// `join` carries the joining state from one character to the next: it seeds the counter and is
// then replaced by the counter's new state.
int cell_width(char32_t c, int& join) {
  if (c >= 0x80 && c < 0xA0) {
    join = 0;
    return 1;
  }
  terminal_transform::WidthCounter counter(join);
  const int width = counter.advance(c);
  join = counter.join();
  return width;
}

// A field must be exactly "4": "20;4" matches, "14" does not.
bool sets_insert_mode(std::string_view params) {
  if (!params.empty() && (params.front() < '0' || params.front() > ';')) return false;  // a private mode
  for (std::size_t at = 0; at <= params.size();) {
    const std::size_t semi = std::min(params.find(';', at), params.size());
    if (params.substr(at, semi - at) == "4") return true;
    at = semi + 1;
  }
  return false;
}

// A missing count and a count of 0 both mean one cell.
std::size_t deleted_cells(std::string_view params) {
  const std::uint64_t n = first_number(params).value_or(1);
  return n == 0 ? 1 : static_cast<std::size_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::size_t>::max()));
}

void TextRenderer::take(const ScanItem& item) {
  if (screen_) {
    screen_->take(item);
    return;
  }
  auto put_char = [this](char32_t c) { put(c); };
  switch (item.kind) {
    case ScanItem::Kind::Text:
      decoder_.feed_runs(item.bytes, is_printable_ascii, [this](std::string_view run) { put_ascii_run(run); }, put_char);
      break;
    case ScanItem::Kind::Csi:
      // An unfinished character has to come out as U+FFFD before the sequence edits the line, or
      // it would land wherever the edit left the cursor.
      decoder_.flush(put_char);
      join_ = 0;
      control_sequence(item.bytes, item.final);
      break;
    case ScanItem::Kind::Dropped:
      decoder_.flush(put_char);
      join_ = 0;
      break;
    case ScanItem::Kind::NeedMore: break;
  }
}

void TextRenderer::end_line() {
  decoder_.flush([this](char32_t c) { put(c); });
  if (!line_.empty()) emit_line();
  line_.clear();
  join_ = 0;
}

void TextRenderer::set_columns(std::size_t columns) {
  if (screen_) {
    if (columns != 0) screen_->screen().resize(columns);
    return;
  }
  if (columns == 0) return;
  end_line();  // what came before the first width stands as it was, on lines of its own
  // If the text so far ends inside a line, the first unwrapped row then starts with a line feed
  // instead of running on from it.
  rows_out_ = line_open_;
  RowSink& sink = *this;
  screen_ = std::make_unique<ScreenFeed>(columns, sink);
}

void TextRenderer::note(std::string_view text) {
  if (screen_) {
    screen_->screen().flush();
    // The note ends with its own line feed, so the next row must add neither another one nor the
    // blanks held for the row before.
    rows_out_ = false;
    held_blanks_ = 0;
  }
  end_line();
  if (line_open_) out_ += '\n';
  out_.append(text).append("\n");
  started_ = true;
  line_open_ = false;
}

void TextRenderer::finish(std::string_view note) {
  if (screen_) screen_->screen().flush();
  end_line();
  if (note.empty()) return;
  if (line_open_) out_ += '\n';
  out_.append(note).append("\n");
}

void TextRenderer::put(char32_t c) {
  if (!is_control(c)) {
    put_printable(c);
    return;
  }
  join_ = 0;
  switch (c) {
    case '\b': line_.backspace(); break;
    case '\t': {
      // A tab blanks every cell it passes, up to the next multiple of 8.
      const std::size_t stop = line_.tab_stop();
      while (line_.cursor() < stop && line_.cursor() < kMaxLineCells) put_cell(U' ', 1);
      break;
    }
    case '\n':
      emit_line();
      out_char(U'\n');
      line_.clear();
      break;
    case '\r': line_.carriage_return(); break;
    default: break;  // every other control character leaves no trace
  }
}

// A character of width 0 joins what is already in the line; when line_ refuses it, it gets a cell
// of its own rather than being lost.
void TextRenderer::put_printable(char32_t c) {
  const int width = cell_width(c, join_);
  if (width > 0) put_cell(c, width);
  else if (!line_.join(c)) put_cell(c, 1);
}

void TextRenderer::put_ascii_run(std::string_view run) {
  join_ = 1;
  // A run that fits goes in whole; otherwise each character passes through put_cell(), which wraps
  // at the limit.
  if (line_.cursor() + run.size() <= kMaxLineCells) {
    line_.put_run(run, [](char c) { return static_cast<char32_t>(c); }, U' ');
    return;
  }
  for (const char c : run) put_cell(static_cast<char32_t>(c), 1);
}

// The width is tested before anything is written, so a wide character with one cell left moves
// whole to the next line.
void TextRenderer::put_cell(char32_t c, int width) {
  if (line_.cursor() + static_cast<std::size_t>(width) > kMaxLineCells) {  // wrap, so the line stays bounded
    emit_line();
    out_char(U'\n');
    line_.clear();
  }
  line_.put(c, width, U' ');
}

std::size_t TextRenderer::move_limit() const { return std::max(kMaxPadColumn, line_.size()); }

// Colours and every sequence but the line's edits leave no trace in text.
void TextRenderer::control_sequence(std::string_view params, char final) {
  edit_line(line_, params, final, U' ', move_limit(), [] {});
}

void TextRenderer::emit_line() {
  // emit_cells() can write past out_char(), which otherwise keeps line_open_, so growth of out_ is
  // what shows that a line was begun.
  const std::size_t before = out_.size();
  emit_cells();
  if (out_.size() > before) line_open_ = true;
}

// Trailing blanks are cut unless they carry marks. Cells go through out_char() until started_ is
// set, and only then straight to out_.
void TextRenderer::emit_cells() {
  const auto& cells = line_.cells();
  std::size_t len = cells.size();
  while (len > 0 && cells[len - 1] == U' ' && line_.marks_at(len - 1).empty()) --len;
  std::size_t i = 0;
  for (; i < len && !started_; ++i) {
    if (is_placeholder(cells[i])) continue;
    out_char(cells[i]);
    for (const char32_t mark : line_.marks_at(i)) out_char(mark);
  }
  if (i == len) return;
  if (line_.has_marks()) {
    for (; i < len; ++i) {
      if (is_placeholder(cells[i])) continue;
      append_utf8(out_, cells[i]);
      for (const char32_t mark : line_.marks_at(i)) append_utf8(out_, mark);
    }
    return;
  }
  // The bulk of the output: encode the rest of the line straight into the output buffer.
  const std::size_t old_size = out_.size();
  // A character takes at most 4 bytes, so 10 remaining cells need room for 40; the returned length
  // drops what was not used.
  out_.resize_and_overwrite(old_size + 4 * (len - i), [&](char* buf, std::size_t) {
    char* p = buf + old_size;
    for (; i < len; ++i) {
      if (!is_placeholder(cells[i])) p = encode_utf8(p, cells[i]);
    }
    return static_cast<std::size_t>(p - buf);
  });
}

// A row of the screen: a line of its own, or the rest of the line the row above began. Its trailing
// blanks are held back until it is known whether the line goes on.
void TextRenderer::row(const ScreenRow& row) {
  if (row.wrapped && rows_out_) {
    for (; held_blanks_ > 0; --held_blanks_) out_char(U' ');
  } else if (rows_out_) {
    out_char(U'\n');
  }
  rows_out_ = true;
  held_blanks_ = 0;
  const auto& cells = row.cells;
  std::size_t len = row.used;
  // Cells past `used` count as blanks too. With 80 cells, 5 used and "ab" followed by three
  // blanks, 75 + 3 = 78 are held, and a wrapped next row writes them first.
  held_blanks_ = cells.size() - row.used;
  while (len > 0 && (cells[len - 1].c == U' ' || cells[len - 1].c == kEdgeGap) &&
         row.marks.count(static_cast<std::uint32_t>(len - 1)) == 0) {
    // An edge gap is trimmed but not counted: it only marks where a wide character did not fit,
    // and would put a false blank into the joined line.
    held_blanks_ += cells[len - 1].c == U' ' ? 1 : 0;
    --len;
  }
  std::size_t i = 0;
  for (; i < len && !started_; ++i) {
    if (is_placeholder(cells[i].c)) continue;
    out_char(cells[i].c);
    if (!row.marks.empty()) {
      if (const auto it = row.marks.find(static_cast<std::uint32_t>(i)); it != row.marks.end()) {
        for (const char32_t mark : it->second) out_char(mark);
      }
    }
  }
  if (i == len) return;
  line_open_ = true;
  // The bulk of the output: encode the rest of the row straight into the output buffer.
  const std::size_t old_size = out_.size();
  std::size_t marks_len = 0;
  // Marks need room of their own, up to 4 bytes each; those before `i` were already written by the
  // loop above.
  for (const auto& [at, marks] : row.marks) marks_len += at >= i ? marks.size() : 0;
  out_.resize_and_overwrite(old_size + 4 * (len - i + marks_len), [&](char* buf, std::size_t) {
    char* p = buf + old_size;
    // The marks are ordered by column, so one iterator moving along with `i` finds them without a
    // lookup for each cell.
    auto mark = row.marks.lower_bound(static_cast<std::uint32_t>(i));
    for (; i < len; ++i) {
      const char32_t c = cells[i].c;
      if (c < 0x80) *p++ = static_cast<char>(c);
      else if (!is_placeholder(c)) p = encode_utf8(p, c);
      if (mark != row.marks.end() && mark->first == i) {
        for (const char32_t m : mark->second) p = encode_utf8(p, m);
        ++mark;
      }
    }
    return static_cast<std::size_t>(p - buf);
  });
}

void TextRenderer::out_char(char32_t c) {
  if (!started_) {
    if (c == U' ' || c == U'\n') return;
    started_ = true;
  }
  append_utf8(out_, c);
  line_open_ = c != U'\n';
}

}  // namespace bq::panes
