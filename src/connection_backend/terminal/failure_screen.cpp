#include "connection_backend/terminal/failure_screen.hpp"

#include <fmt/format.h>

#include "base/one_line.hpp"

namespace bq::connection_backend {

namespace {

// Our own explanations (a changed host key's, with its paths) stay whole; the server's words in a
// failure are cut where they enter it, to base::kShownWordsLimit.
constexpr std::size_t kLineLimit = 4096;

}  // namespace

std::string failure_screen(const SshError& error) {
  // A failure's text may carry what the server sent (libssh's error quotes its disconnect or refusal):
  // shown as words under our label, never as controls that would paint the screen.
  const auto message = base::shown_words(error.display(), kLineLimit);
  if (!error.detail) return fmt::format("\r\n[Builtin SSH] {}\r\n", message);
  return fmt::format("\r\n[Builtin SSH] {}\r\n[Builtin SSH] {}\r\n", message, base::shown_words(*error.detail, kLineLimit));
}

}  // namespace bq::connection_backend
