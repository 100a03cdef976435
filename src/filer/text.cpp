#include "filer/text.hpp"

#include <cstdint>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "base/one_line.hpp"

namespace bq::filer {
namespace {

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

// The length of the valid UTF-8 sequence at s[i], or 0 when the bytes there start none.
std::size_t valid_sequence(std::string_view s, std::size_t i) {
  const auto rule = lead_rule(static_cast<std::uint8_t>(s[i]));
  if (!rule) return 0;
  return continuation(s, i, *rule) == rule->need ? rule->need + 1 : 0;
}

// How many bytes the invalid sequence at s[i] spans: its lead byte and the continuation bytes that
// could still have belonged to it (the maximal subpart), at least one.
std::size_t invalid_span(std::string_view s, std::size_t i) {
  const auto rule = lead_rule(static_cast<std::uint8_t>(s[i]));
  return rule ? 1 + continuation(s, i, *rule) : 1;
}

std::uint32_t code_point(std::string_view s, std::size_t i, std::size_t len) {
  if (len == 1) return static_cast<std::uint8_t>(s[i]);
  std::uint32_t cp = static_cast<std::uint8_t>(s[i]) & (0x7Fu >> len);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<std::uint8_t>(s[i + k]) & 0x3Fu);
  return cp;
}

bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

}  // namespace

std::string decode_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
      out += bytes[i++];
    } else if (const auto n = valid_sequence(bytes, i); n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out += kReplacementUtf8;
      i += invalid_span(bytes, i);
    }
  }
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  // Both ends are walked over whole code points of valid text; a stray byte counts as no space.
  std::size_t begin = 0;
  std::size_t end = 0;
  bool seen = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto n = static_cast<std::uint8_t>(text[i]) < 0x80 ? 1 : valid_sequence(text, i);
    const auto len = n == 0 ? 1 : n;
    const bool space = n != 0 && is_white_space(code_point(text, i, len));
    if (!space) {
      if (!seen) begin = i, seen = true;
      end = i + len;
    }
    i += len;
  }
  return seen ? text.substr(begin, end - begin) : std::string_view{};
}

std::string io_error_text(int err) {
  return fmt::format("{} (os error {})", std::error_code(err, std::generic_category()).message(), err);
}

std::expected<void, std::string> check_operand(std::string_view path) {
  if (path.find(kReplacementUtf8) == std::string_view::npos) return {};
  return std::unexpected(fmt::format(
      "Refusing a name holding U+FFFD: it stands for bytes that were not valid UTF-8, so it names no file as written: {}",
      base::one_line(path)));
}

}  // namespace bq::filer
