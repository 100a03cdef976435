#pragma once
#include <cerrno>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

namespace bq::base {
// The failing operation's name and the system's text (std::error_code, since strerror isn't thread-safe).
inline std::unexpected<std::string> sys_error(std::string_view op, int err = errno) {
  return std::unexpected(fmt::format("{}: {}", op, std::error_code(err, std::generic_category()).message()));
}
}  // namespace bq::base
