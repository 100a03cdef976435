#include "panes/log_export/text_clean.hpp"

#include <cstdint>

#include "panes/log_export/escape_scanner.hpp"
#include "panes/log_export/utf8_decoder.hpp"

namespace bq::panes {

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
