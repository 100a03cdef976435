#include "panes/log_export/escape_scanner.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace bq::panes {
namespace {

constexpr char kEsc = '\x1b';
constexpr char kBel = '\x07';
constexpr char kCan = '\x18';
constexpr char kSub = '\x1a';

bool is_final_byte(char c) { return c >= 0x40 && c <= 0x7E; }

// ESC ( B and its kin choose a character set for G0..G3: the reset curses programs write.
bool is_charset_designator(char c) { return c != 0 && std::strchr("()*+-./", c) != nullptr; }

// A designation may carry further intermediate bytes (ESC ( % 5) before its final byte.
bool is_intermediate_byte(char c) { return c >= 0x20 && c <= 0x2F; }

bool is_designation_final(char c) { return c >= 0x30 && c <= 0x7E; }

std::size_t shift_down(std::size_t index, std::size_t by) { return index > by ? index - by : 0; }

}  // namespace

void EscapeScanner::push(std::string_view bytes) {
  // Drop what was handed out once it is at least half the buffer, so moving the rest stays cheap.
  if (pos_ > 0 && pos_ >= buf_.size() / 2) {
    buf_.erase(0, pos_);
    csi_scanned_ = shift_down(csi_scanned_, pos_);
    osc_clean_from_ = shift_down(osc_clean_from_, pos_);
    osc_clean_to_ = shift_down(osc_clean_to_, pos_);
    pos_ = 0;
  }
  buf_.append(bytes);
}

ScanItem EscapeScanner::next() {
  const std::size_t end = buf_.size();
  if (pos_ >= end) return {};
  if (buf_[pos_] != kEsc) {
    const void* esc = std::memchr(buf_.data() + pos_, kEsc, end - pos_);
    const std::size_t stop = esc ? static_cast<std::size_t>(static_cast<const char*>(esc) - buf_.data()) : end;
    ScanItem item{ScanItem::Kind::Text, std::string_view(buf_).substr(pos_, stop - pos_), 0};
    pos_ = stop;
    return item;
  }
  if (pos_ + 1 == end) return closed_ ? dropped(end) : ScanItem{};
  switch (buf_[pos_ + 1]) {
    case '[': return control_sequence();
    case ']': return string_command(true);
    case 'P':  // device control string
    case 'X':  // start of string
    case '^':  // privacy message
    case '_':  // application program command
      return string_command(false);
    default:
      if (is_charset_designator(buf_[pos_ + 1])) return designation();
      return ScanItem{ScanItem::Kind::Dropped, {}, buf_[std::exchange(pos_, pos_ + 2) + 1]};
  }
}

ScanItem EscapeScanner::control_sequence() {
  const std::size_t end = buf_.size();
  const std::size_t start = pos_ + 2;
  const std::size_t limit = start + kMaxCsiParams + 1;  // the final byte must lie before this index
  std::size_t j = std::max(start, csi_scanned_);
  for (; j < std::min(limit, end); ++j) {
    // As on the screen: ESC abandons the sequence and starts the next one, CAN and SUB cancel it.
    const bool abandoned = buf_[j] == kEsc;
    if (abandoned || buf_[j] == kCan || buf_[j] == kSub) {
      csi_scanned_ = 0;
      return dropped(abandoned ? j : j + 1);
    }
    if (is_final_byte(buf_[j])) {
      ScanItem item{ScanItem::Kind::Csi, std::string_view(buf_).substr(start, j - start), buf_[j]};
      pos_ = j + 1;
      csi_scanned_ = 0;
      return item;
    }
  }
  if (j >= limit) {
    csi_scanned_ = 0;
    return dropped(start);  // too long to be a sequence: drop only "ESC ["
  }
  if (closed_) return dropped(end);
  csi_scanned_ = j;
  return {};
}

ScanItem EscapeScanner::designation() {
  const std::size_t end = buf_.size();
  const std::size_t limit = pos_ + 2 + kMaxDesignationIntermediates;
  for (std::size_t j = pos_ + 2; j < end; ++j) {
    if (is_designation_final(buf_[j])) return dropped(j + 1);
    // Not a designation after all (a control character, ESC, or no final byte in reach): only the
    // introducer goes, and what follows is read again.
    if (!is_intermediate_byte(buf_[j]) || j >= limit) return dropped(pos_ + 2);
  }
  if (closed_) return dropped(end);
  return {};
}

ScanItem EscapeScanner::string_command(bool bel_ends) {
  const std::size_t end = buf_.size();
  const std::size_t start = pos_ + 2;
  const std::size_t limit = start + kMaxOscBody + 1;  // the terminator must start before this index
  std::size_t j = start;
  if (start >= osc_clean_from_ && start <= osc_clean_to_) {
    j = osc_clean_to_;
  } else {
    osc_clean_from_ = start;
  }
  for (; j < std::min(limit, end); ++j) {
    const char c = buf_[j];
    if ((c == kBel && bel_ends) || c == kCan || c == kSub) return dropped(j + 1);
    if (c != kEsc) continue;
    if (j + 1 < end) {
      // "ESC \\" is the string terminator; any other ESC ends the string and starts a sequence of
      // its own, as the screen reads it.
      return buf_[j + 1] == '\\' ? dropped(j + 2) : dropped(j);
    }
    if (!closed_) break;  // the byte after this ESC decides; wait for it
  }
  osc_clean_to_ = j;
  if (j >= limit) return dropped(start);  // no terminator in reach: drop only "ESC ]"
  if (closed_) return dropped(end);
  return {};
}

}  // namespace bq::panes
