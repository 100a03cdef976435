#include "panes/log_export/text_clean.hpp"

#include <cstdint>

#include "base/utf8.hpp"
#include "panes/log_export/escape_scanner.hpp"
#include "panes/log_export/utf8_decoder.hpp"

namespace bq::panes {
namespace {

// What of an output last_output_lines shows: its last lines, each cut short.
constexpr std::size_t kShownLines = 4;
constexpr std::size_t kShownLineChars = 200;
// Only the end of a long output is read: the lines shown come from there.
constexpr std::size_t kReadTail = 16 * 1024;

std::string_view tail_of(std::string_view bytes) {
  if (bytes.size() <= kReadTail) return bytes;
  bytes.remove_prefix(bytes.size() - kReadTail);
  // Start at a character, not inside one.
  while (!bytes.empty() && (static_cast<unsigned char>(bytes.front()) & 0xC0) == 0x80) bytes.remove_prefix(1);
  return bytes;
}

// The text with its escape sequences removed, tabs and line separators as blanks, and no other
// control, format or separator character: a host's words, never something that moves the cursor or reorders the line.
std::string printable(std::string_view bytes) {
  const auto text = strip_control_sequences_text(base::decode_lossy(tail_of(bytes)));
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const auto cp = base::code_point_at(text, at);
    if (cp.value == '\n') out += '\n';
    else if (cp.value == '\t' || cp.value == 0x85 || cp.value == 0x2028 || cp.value == 0x2029) out += ' ';
    else if (!base::is_unseen_or_breaking(cp.value)) out.append(text, at, cp.length);
    at += cp.length;
  }
  return out;
}

std::string cut_line(const std::string& line) {
  std::size_t at = 0;
  for (std::size_t chars = 0; at < line.size() && chars < kShownLineChars; ++chars) at += base::code_point_at(line, at).length;
  return at < line.size() ? line.substr(0, at) + "…" : line;
}

}  // namespace

std::string strip_control_sequences(std::string_view bytes) {
  EscapeScanner scanner;
  scanner.push(bytes);
  scanner.close();
  std::string out;
  out.reserve(bytes.size());
  for (auto item = scanner.next(); item.kind != ScanItem::Kind::NeedMore; item = scanner.next()) {
    if (item.kind != ScanItem::Kind::Text) continue;
    for (const char c : item.bytes) {
      if (c == '\r') out += ' ';
      else append_utf8(out, static_cast<std::uint8_t>(c));
    }
  }
  return out;
}

std::string strip_control_sequences_text(std::string_view utf8) {
  EscapeScanner scanner;
  scanner.push(utf8);
  scanner.close();
  std::string out;
  out.reserve(utf8.size());
  bool after_sequence = false;
  for (auto item = scanner.next(); item.kind != ScanItem::Kind::NeedMore; item = scanner.next()) {
    if (item.kind != ScanItem::Kind::Text) {
      after_sequence = true;
      continue;
    }
    std::string_view text = item.bytes;
    // Only a two-byte sequence whose second byte led a multi-byte character leaves continuation bytes.
    if (after_sequence) {
      while (!text.empty() && (static_cast<std::uint8_t>(text.front()) & 0xC0) == 0x80) text.remove_prefix(1);
    }
    after_sequence = false;
    for (const char c : text) out += c == '\r' ? ' ' : c;
  }
  return out;
}

std::string last_output_lines(std::string_view bytes) {
  const auto lines = base::collect_output_lines(printable(bytes));
  std::string shown;
  const std::size_t first = lines.size() > kShownLines ? lines.size() - kShownLines : 0;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (!shown.empty()) shown += '\n';
    shown += cut_line(lines[i]);
  }
  return shown;
}

std::string sanitize_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(name[i]);
    switch (b) {
      case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|': case 0x7F:
        out += '_';
        continue;
      default: break;
    }
    if (b < 0x20) {
      out += '_';
    } else if (b == 0xC2 && i + 1 < name.size() && static_cast<std::uint8_t>(name[i + 1]) >= 0x80 &&
               static_cast<std::uint8_t>(name[i + 1]) <= 0x9F) {
      out += '_';  // a C1 control character, U+0080..U+009F
      ++i;
    } else {
      out += name[i];
    }
  }
  return out;
}

}  // namespace bq::panes
