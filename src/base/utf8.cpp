#include "base/utf8.hpp"

#include <cstdint>
#include <optional>

#include <utf8proc.h>

namespace bq::base {
namespace {

// One code point at `at`; a byte that does not start valid UTF-8 counts as one non-space unit.
struct CodePoint {
  utf8proc_int32_t value = -1;
  std::size_t length = 1;
};

CodePoint decode(std::string_view text, std::size_t at) {
  CodePoint cp;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at);
  const auto n = utf8proc_iterate(bytes, static_cast<utf8proc_ssize_t>(text.size() - at), &cp.value);
  if (n <= 0) return CodePoint{};
  cp.length = static_cast<std::size_t>(n);
  return cp;
}

bool is_white_space(utf8proc_int32_t cp) {
  if (cp < 0) return false;
  // The control characters tab to carriage return and NEL, then the separator categories.
  if ((cp >= 0x09 && cp <= 0x0D) || cp == 0x85) return true;
  const auto category = utf8proc_category(cp);
  return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL || category == UTF8PROC_CATEGORY_ZP;
}

// What a lead byte promises: how many continuation bytes follow, and the range of the first one
// (narrower after E0, ED, F0 and F4, which rules out overlong forms, surrogates and code points past
// U+10FFFF).
struct LeadRule {
  std::size_t need;
  std::uint8_t lo, hi;
};

std::optional<LeadRule> lead_rule(std::uint8_t b0) {
  if (b0 >= 0xC2 && b0 <= 0xDF) return LeadRule{1, 0x80, 0xBF};
  if (b0 >= 0xE0 && b0 <= 0xEF) return LeadRule{2, std::uint8_t(b0 == 0xE0 ? 0xA0 : 0x80), std::uint8_t(b0 == 0xED ? 0x9F : 0xBF)};
  if (b0 >= 0xF0 && b0 <= 0xF4) return LeadRule{3, std::uint8_t(b0 == 0xF0 ? 0x90 : 0x80), std::uint8_t(b0 == 0xF4 ? 0x8F : 0xBF)};
  return std::nullopt;
}

// How many bytes after s[i] continue the sequence that its lead byte began, up to the first misfit.
std::size_t continuation(std::string_view s, std::size_t i, LeadRule rule) {
  std::size_t n = 0;
  while (n < rule.need && i + 1 + n < s.size()) {
    const auto b = static_cast<std::uint8_t>(s[i + 1 + n]);
    if (b < rule.lo || b > rule.hi) break;
    rule.lo = 0x80, rule.hi = 0xBF;
    ++n;
  }
  return n;
}

// How many bytes the invalid sequence at s[i] spans: its lead byte and the continuation bytes that
// could still have belonged to it (the maximal subpart), at least one.
std::size_t invalid_span(std::string_view s, std::size_t i) {
  const auto rule = lead_rule(static_cast<std::uint8_t>(s[i]));
  return rule ? 1 + continuation(s, i, *rule) : 1;
}

}  // namespace

std::string decode_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    if (const auto n = utf8_sequence_at(bytes, i); n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out += kReplacementUtf8;
      i += invalid_span(bytes, i);
    }
  }
  return out;
}

CodePointAt code_point_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return {};
  const auto cp = decode(text, at);
  return cp.value < 0 ? CodePointAt{} : CodePointAt{cp.value, cp.length};
}

bool is_unseen_or_breaking(std::int32_t cp) {
  if (cp < 0) return false;
  const auto category = utf8proc_category(cp);
  return category == UTF8PROC_CATEGORY_CC || category == UTF8PROC_CATEGORY_CF || category == UTF8PROC_CATEGORY_ZL ||
         category == UTF8PROC_CATEGORY_ZP;
}

std::size_t utf8_sequence_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  const auto cp = decode(text, at);
  return cp.value < 0 ? 0 : cp.length;
}

std::string_view utf8_prefix_within(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto n = utf8_sequence_at(text, at);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

std::size_t white_space_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  const auto cp = decode(text, at);
  return is_white_space(cp.value) ? cp.length : 0;
}

SpaceAt find_white_space(std::string_view text, std::size_t from) {
  for (std::size_t at = from; at < text.size();) {
    const auto cp = decode(text, at);
    if (is_white_space(cp.value)) return SpaceAt{at, cp.length};
    at += cp.length;
  }
  return SpaceAt{};
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto cp = decode(text, begin);
    if (!is_white_space(cp.value)) break;
    begin += cp.length;
  }
  std::size_t end = begin;  // just past the last code point that is not white space
  for (std::size_t at = begin; at < text.size();) {
    const auto cp = decode(text, at);
    at += cp.length;
    if (!is_white_space(cp.value)) end = at;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string> collect_output_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto nl = text.find('\n', start);
    const auto piece = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (auto trimmed = trim_white_space(piece); !trimmed.empty()) lines.emplace_back(trimmed);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

}  // namespace bq::base
