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

std::string channel_open_failure_reason(std::string_view text) {
  if (!text.starts_with(kLibsshPrefix)) return std::string(text);
  const auto open = text.find(" error (");
  if (open == std::string_view::npos) return std::string(text);
  const auto digits = text.substr(open + 8);
  unsigned code = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
  if (ec != std::errc{} || end == digits.data() + digits.size() || *end != ')') return std::string(text);
  const std::string_view description = base::trim_white_space(std::string_view(end + 1, digits.data() + digits.size()));
  std::string reason = code >= 1 && code <= kReasons.size() ? std::string(kReasons[code - 1])
                                                             : "reason " + std::to_string(code);
  if (!description.empty()) reason += " (" + std::string(description) + ")";
  return reason;
}

}  // namespace bq::connection_backend
