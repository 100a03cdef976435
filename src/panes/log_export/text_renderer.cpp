#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "panes/log_export/line_edits.hpp"
#include "panes/log_export/log_renderer.hpp"

namespace bq::panes {
namespace {

bool is_control(char32_t c) { return c < 0x20 || c == 0x7F; }

bool is_printable_ascii(char c) { return c >= 0x20 && c < 0x7F; }

}  // namespace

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
      if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) fits = false;
      else value = value * 10 + d;
    }
    if (digits && fits) return value;
    at = semi + 1;
  }
  return std::nullopt;
}

void TextRenderer::take(const ScanItem& item) {
  auto put_char = [this](char32_t c) { put(c); };
  switch (item.kind) {
    case ScanItem::Kind::Text:
      decoder_.feed_runs(item.bytes, is_printable_ascii, [this](std::string_view run) { put_ascii_run(run); }, put_char);
      break;
    case ScanItem::Kind::Csi:
      decoder_.flush(put_char);
      control_sequence(item.bytes, item.final);
      break;
    case ScanItem::Kind::Dropped: decoder_.flush(put_char); break;
    case ScanItem::Kind::NeedMore: break;
  }
}

void TextRenderer::finish() {
  decoder_.flush([this](char32_t c) { put(c); });
  if (!line_.empty()) emit_line();
  line_.clear();
  cursor_ = 0;
}

void TextRenderer::put(char32_t c) {
  if (!is_control(c)) {
    put_cell(c);
    return;
  }
  switch (c) {
    case '\b':
      if (cursor_ > 0) --cursor_;
      break;
    case '\t': {
      // A tab blanks every cell it passes, up to the next multiple of 8.
      const std::size_t stop = (cursor_ / 8) * 8 + 8;
      while (cursor_ < stop && cursor_ < kMaxLineCells) put_cell(U' ');
      break;
    }
    case '\n':
      emit_line();
      out_char(U'\n');
      line_.clear();
      cursor_ = 0;
      break;
    case '\r': cursor_ = 0; break;
    default: break;  // every other control character leaves no trace
  }
}

void TextRenderer::put_ascii_run(std::string_view run) {
  if (cursor_ <= line_.size() && cursor_ + run.size() <= kMaxLineCells) {
    if (cursor_ + run.size() > line_.size()) line_.resize(cursor_ + run.size());
    std::copy(run.begin(), run.end(), line_.begin() + static_cast<std::ptrdiff_t>(cursor_));
    cursor_ += run.size();
    return;
  }
  for (const char c : run) put_cell(static_cast<char32_t>(c));
}

void TextRenderer::put_cell(char32_t c) {
  if (cursor_ == line_.size() && cursor_ < kMaxLineCells) {
    line_.push_back(c);
    ++cursor_;
    return;
  }
  if (cursor_ >= kMaxLineCells) {  // wrap, so the line stays bounded
    emit_line();
    out_char(U'\n');
    line_.clear();
    cursor_ = 0;
  }
  if (cursor_ > line_.size()) line_.resize(cursor_, U' ');
  if (cursor_ == line_.size()) line_.push_back(c);
  else line_[cursor_] = c;
  ++cursor_;
}

std::size_t TextRenderer::move_limit() const { return std::max(kMaxPadColumn, line_.size()); }

void TextRenderer::control_sequence(std::string_view params, char final) {
  switch (final) {
    case 'C':
    case 'D':
    case 'G': cursor_ = moved_cursor(cursor_, final, first_number(params), move_limit()); break;
    case 'K': erase_in_line(line_, cursor_, first_number(params), U' '); break;
    default: break;  // colours and every other sequence leave no trace in text
  }
}

void TextRenderer::emit_line() {
  std::size_t len = line_.size();
  while (len > 0 && line_[len - 1] == U' ') --len;
  std::size_t i = 0;
  while (i < len && !started_) out_char(line_[i++]);
  if (i == len) return;
  // The bulk of the output: encode the rest of the line straight into the output buffer.
  const std::size_t old_size = out_.size();
  out_.resize_and_overwrite(old_size + 4 * (len - i), [&](char* buf, std::size_t) {
    char* p = buf + old_size;
    for (; i < len; ++i) p = encode_utf8(p, line_[i]);
    return static_cast<std::size_t>(p - buf);
  });
}

void TextRenderer::out_char(char32_t c) {
  if (!started_) {
    if (c == U' ' || c == U'\n') return;
    started_ = true;
  }
  append_utf8(out_, c);
}

}  // namespace bq::panes
