/*
 * Turns libssh's text for a refused channel open into a short reason: it finds the fixed prefix,
 * then the number in parentheses, then the description after it.
 */
#include "connection_backend/builtin/channel_open_failure.hpp"

#include <array>
#include <charconv>

#include "base/utf8.hpp"

namespace bq::connection_backend {

namespace {

constexpr std::string_view kLibsshPrefix = "Channel opening failure: channel ";
// The reason codes of a refused open, from 1.
constexpr std::array<std::string_view, 4> kReasons{"administratively prohibited", "connect failed",
                                                   "unknown channel type", "resource shortage"};

}  // namespace

std::optional<std::string> refused_open_reason(std::string_view text) {
  const auto lead = text.find(kLibsshPrefix);
  if (lead == std::string_view::npos) return std::nullopt;
  const auto open = text.find(" error (", lead);
  if (open == std::string_view::npos) return std::nullopt;
  // 8 is the length of " error (", so this starts at the code itself.
  const auto digits = text.substr(open + 8);
  unsigned code = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
  // No digits, or a number too large for unsigned, sets ec; end is compared before it is read, as
  // the text may stop after the digits.
  if (ec != std::errc{} || end == digits.data() + digits.size() || *end != ')') return std::nullopt;
  const std::string_view description = base::trim_white_space(std::string_view(end + 1, digits.data() + digits.size()));
  // Code 0 and codes from 5 up have no name here: "error (7) busy" becomes "reason 7 (busy)".
  std::string reason = code >= 1 && code <= kReasons.size() ? std::string(kReasons[code - 1])
                                                             : "reason " + std::to_string(code);
  // Servers often send the code's own name as the description; saying it twice helps nobody.
  if (!description.empty() && description != reason) reason += " (" + std::string(description) + ")";
  return reason;
}

std::string channel_open_failure_reason(std::string_view text) {
  return refused_open_reason(text).value_or(std::string(text));
}

}  // namespace bq::connection_backend
