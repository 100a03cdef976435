/*
 * Opens a TCP connection whose wait can be cut short by a stop request or a deadline. The resolved
 * addresses are tried in order with non-blocking sockets, and the one that connects is set back to
 * blocking before it is returned. An address that fails leaves its error behind and the loop goes
 * on, while a stop, a passed deadline or a failed poll ends the whole call. When no address works,
 * the last error decides what is reported.
 */
#include "connection_backend/builtin/tcp_connect.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "base/sys_error.hpp"
#include "base/try.hpp"

namespace bq::connection_backend {

namespace {

// The end that the last address's error stands for.
TcpConnectEnd end_of_errno(int err) {
  switch (err) {
    case ECONNREFUSED: return TcpConnectEnd::Refused;
    case ETIMEDOUT: return TcpConnectEnd::TimedOut;
    case ENETUNREACH:
    case EHOSTUNREACH: return TcpConnectEnd::Unreachable;
    default: return TcpConnectEnd::Failed;
  }
}

bool name_not_found(int gai_error) {
  // A temporary resolver failure (EAI_AGAIN) counts as not found too. EAI_NODATA is tested only
  // where the platform defines it.
  return gai_error == EAI_NONAME || gai_error == EAI_FAIL || gai_error == EAI_AGAIN
#ifdef EAI_NODATA
         || gai_error == EAI_NODATA
#endif
      ;
}

// Waits for a non-blocking connect to finish; an error code (0: connected).
std::expected<int, TcpConnectError> wait_connected(int fd, int wake, const std::stop_token& stop,
                                                   std::optional<std::chrono::steady_clock::time_point> deadline) {
  // A signal, a wake-up and a poll timeout all lead back here, where stop and deadline are checked
  // again. Stop comes first, so it wins when both apply.
  while (true) {
    if (stop.stop_requested()) return std::unexpected(TcpConnectError{TcpConnectEnd::Stopped, "stopped"});
    int timeout = -1;
    if (deadline) {
      // Rounded up, so that 0.4 ms left polls for 1 ms instead of counting as already timed out.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::unexpected(TcpConnectError{TcpConnectEnd::TimedOut, "timed out"});
      // The cap keeps the value within an int; a longer wait takes more rounds. With 150 s left,
      // the polls last at most 60, 60 and 30 s.
      timeout = static_cast<int>(std::min<long long>(left.count(), 60'000));
    }
    pollfd fds[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
    const int n = ::poll(fds, 2, timeout);
    if (n < 0 && errno != EINTR) return std::unexpected(TcpConnectError{TcpConnectEnd::Failed, base::errno_text(errno)});
    // Any event counts, as a failed connect may show as an error or hang-up; SO_ERROR then tells
    // the outcome. A finished connect wins over a stop seen in the same poll.
    if (n > 0 && fds[0].revents != 0) {
      int err = 0;
      socklen_t len = sizeof err;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      return err;
    }
  }
}

}  // namespace

std::expected<platform::UniqueFd, TcpConnectError> tcp_connect(
    const std::string& host, std::uint16_t port, std::stop_token stop,
    std::optional<std::chrono::steady_clock::time_point> deadline) {
  // Name resolution blocks and cannot be interrupted; the deadline is checked as soon as it returns.
  addrinfo hints{};
  // Asks for both IPv4 and IPv6 addresses.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const auto service = std::to_string(port);
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    // A name not found is told with the name already; the text adds only the resolver's reason.
    if (name_not_found(rc)) return std::unexpected(TcpConnectError{TcpConnectEnd::NameNotFound, ::gai_strerror(rc)});
    return std::unexpected(TcpConnectError{TcpConnectEnd::Failed, fmt::format("{}: {}", host, ::gai_strerror(rc))});
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
  // Must be declared before on_stop. Destruction runs in reverse, so the callback is unregistered,
  // and a running one waited for, before this descriptor goes away.
  platform::UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  // Runs on the thread that requests the stop, or right here if the stop was requested earlier.
  // Nothing reads the eventfd, so it stays readable for each later poll.
  std::stop_callback on_stop(stop, [&] {
    const std::uint64_t one = 1;
    (void)!::write(wake.get(), &one, sizeof one);
  });
  std::string last_error = "no address";
  int last_errno = 0;
  for (auto* address = found; address != nullptr; address = address->ai_next) {
    platform::UniqueFd fd(::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                                   address->ai_protocol));
    if (!fd) {
      last_errno = errno;
      last_error = base::errno_text(last_errno);
      continue;
    }
    // Stays 0 when connect succeeds at once, without a wait.
    int err = 0;
    if (::connect(fd.get(), address->ai_addr, address->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        last_errno = errno;
        last_error = base::errno_text(last_errno);
        continue;
      }
      // Only a stop, the deadline or a poll error leaves the function here; a refused or
      // unreachable address comes back as a code and moves the loop on.
      err = BQ_TRY(wait_connected(fd.get(), wake.get(), stop, deadline));
    }
    if (err != 0) {
      last_errno = err;
      last_error = base::errno_text(err);
      continue;
    }
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    // What SSH_OPTIONS_NODELAY would do had libssh connected: keystrokes go out at once.
    const int on = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
  }
  // If the first address refuses and the second is unreachable, the end is Unreachable and the
  // text gives the second error.
  return std::unexpected(
      TcpConnectError{end_of_errno(last_errno), fmt::format("connect to {} port {}: {}", host, port, last_error)});
}

}  // namespace bq::connection_backend
