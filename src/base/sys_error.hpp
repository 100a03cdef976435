#pragma once
// The system's words for a failed call: the one place that turns an errno value into text.
#include <cerrno>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "base/one_line.hpp"

namespace bq::base {

// The system's text for an errno value (std::error_code, since strerror isn't thread-safe).
inline std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// An I/O error as the file panes and transfers show it: "No such file or directory (os error 2)".
inline std::string os_error_text(int err) { return fmt::format("{} (os error {})", errno_text(err), err); }
// The same for an error code; one of another category (a stream's, say) is its own message.
inline std::string os_error_text(const std::error_code& error) {
  if (error.category() == std::generic_category() || error.category() == std::system_category()) {
    return os_error_text(error.value());
  }
  return error.message();
}

// The same after the path it concerns: "/home/a/dl/t.txt: Operation not permitted (os error 1)". The
// path is made one line (one_line), since a file name may hold a line break.
inline std::string os_error_at(std::string_view path, int err) {
  return fmt::format("{}: {}", one_line(path), os_error_text(err));
}
inline std::string os_error_at(std::string_view path, const std::error_code& error) {
  return fmt::format("{}: {}", one_line(path), os_error_text(error));
}

// The failing operation's name and the system's text.
inline std::unexpected<std::string> sys_error(std::string_view op, int err = errno) {
  return std::unexpected(fmt::format("{}: {}", op, errno_text(err)));
}

}  // namespace bq::base
