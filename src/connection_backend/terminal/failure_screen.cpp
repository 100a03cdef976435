#include "connection_backend/terminal/failure_screen.hpp"

#include <fmt/format.h>

#include "base/one_line.hpp"

namespace bq::connection_backend {

std::string failure_screen(const SshError& error) {
  // A failure's text may carry what the server sent (libssh's error quotes its disconnect or refusal):
  // shown as words under our label, never as controls that would paint the screen.
  const auto message = base::shown_words(error.display());
  return error.detail ? fmt::format("\r\n[Builtin SSH] {}\r\n[Builtin SSH] {}\r\n", message, base::shown_words(*error.detail))
                      : fmt::format("\r\n[Builtin SSH] {}\r\n", message);
}

}  // namespace bq::connection_backend
