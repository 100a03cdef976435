/*
 * Repeats send or read until the whole buffer has gone through, moving the pointer on by each
 * partial count. An interrupted call is simply made again, and a size of zero succeeds without a
 * call.
 */
#include "platform/socket_io.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace bq::platform {

std::expected<void, int> send_all(int fd, const void* data, std::size_t size) {
  const auto* at = static_cast<const char*>(data);
  while (size > 0) {
    const auto n = ::send(fd, at, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    if (n == 0) return std::unexpected(EPIPE);
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, int> read_exact(int fd, void* data, std::size_t size) {
  auto* at = static_cast<char*>(data);
  while (size > 0) {
    const auto n = ::read(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    // The end of the stream sets no errno, hence the separate value 0.
    if (n == 0) return std::unexpected(0);
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace bq::platform
