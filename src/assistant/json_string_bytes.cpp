#include "assistant/json_string_bytes.hpp"

#include <optional>

#include "base/utf8.hpp"

namespace bq::assistant {
namespace {

constexpr std::string_view kMark = "\xEF\xBF\xBF";  // U+FFFF
constexpr unsigned char kByteLead = 0xEE;          // U+E000..U+E0FF: EE 80..83 80..BF

void wrap_byte(std::string& out, unsigned char b) {
  out += kMark;
  out += static_cast<char>(kByteLead);
  out += static_cast<char>(0x80 | (b >> 6));
  out += static_cast<char>(0x80 | (b & 0x3F));
}

// The code unit of a "\uXXXX" escape at `at` (which points at the backslash).
std::optional<unsigned> escape_at(std::string_view json, std::size_t at) {
  if (at + 6 > json.size() || json[at] != '\\' || json[at + 1] != 'u') return std::nullopt;
  unsigned v = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const char c = json[i];
    v <<= 4;
    if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
  }
  return v;
}

// Copies the escape at `at` (a backslash inside a string) and answers how many bytes it took.
std::size_t copy_escape(std::string_view json, std::size_t at, std::string& out) {
  const auto unit = escape_at(json, at);
  if (!unit) {  // "\n", "\"" and the like, or a broken escape the reader will name
    out.append(json.substr(at, at + 1 < json.size() ? 2 : 1));
    return at + 1 < json.size() ? 2 : 1;
  }
  if (*unit >= 0xD800 && *unit <= 0xDBFF) {
    const auto low = escape_at(json, at + 6);
    if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
      out.append(json.substr(at, 12));
      return 12;
    }
    out += "\\ufffd";
    return 6;
  }
  if (*unit >= 0xDC00 && *unit <= 0xDFFF) out += "\\ufffd";
  else if (*unit == 0xFFFF) out += "\\uffff\\uffff";
  else out.append(json.substr(at, 6));
  return 6;
}

}  // namespace

std::string wrap_string_bytes(std::string_view json) {
  std::string out;
  out.reserve(json.size() + json.size() / 8);
  bool in_string = false;
  for (std::size_t i = 0; i < json.size();) {
    const char c = json[i];
    if (!in_string) {
      in_string = c == '"';
      out += c;
      ++i;
    } else if (c == '"') {
      in_string = false;
      out += c;
      ++i;
    } else if (c == '\\') {
      i += copy_escape(json, i, out);
    } else if (const std::size_t n = base::utf8_sequence_at(json, i); n == 0) {
      wrap_byte(out, static_cast<unsigned char>(c));
      ++i;
    } else {
      if (json.substr(i, n) == kMark) out += kMark;  // a real U+FFFF is doubled
      out.append(json.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string unwrap_string_bytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i, 3) != kMark || i + 6 > text.size()) {
      out += text[i++];
      continue;
    }
    const std::string_view next = text.substr(i + 3, 3);
    const auto lead = static_cast<unsigned char>(next[0]);
    const auto mid = static_cast<unsigned char>(next[1]);
    if (next == kMark) {
      out += kMark;
    } else if (lead == kByteLead && mid >= 0x80 && mid <= 0x83) {
      out += static_cast<char>(((mid & 0x03) << 6) | (static_cast<unsigned char>(next[2]) & 0x3F));
    } else {
      out += text.substr(i, 3);  // a mark this program did not make
      i += 3;
      continue;
    }
    i += 6;
  }
  return out;
}

}  // namespace bq::assistant
