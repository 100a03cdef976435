#include "connection_backend/terminal/failure_screen.hpp"

#include <fmt/format.h>

namespace bq::connection_backend {

std::string failure_screen(const SshError& error) {
  return error.detail ? fmt::format("\r\n[Builtin SSH] {}\r\n[Builtin SSH] {}\r\n", error.display(), *error.detail)
                      : fmt::format("\r\n[Builtin SSH] {}\r\n", error.display());
}

}  // namespace bq::connection_backend
