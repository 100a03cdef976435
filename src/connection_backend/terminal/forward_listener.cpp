// The accept thread ends only when its owner stops it (exit: stop), or when poll fails (exit: error,
// one diagnostic line; the ports stay bound until the owner lets go).
#include "connection_backend/terminal/forward_listener.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "base/diag.hpp"
#include "base/sys_error.hpp"

namespace bq::connection_backend {

namespace {

bool is_loopback(const sockaddr* addr) {
  if (addr->sa_family == AF_INET) {
    return (ntohl(reinterpret_cast<const sockaddr_in*>(addr)->sin_addr.s_addr) >> 24) == 127;
  }
  if (addr->sa_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr;
    return IN6_IS_ADDR_LOOPBACK(&a);
  }
  return false;
}

}  // namespace

// A colon in the host marks an IPv6 address: "::1" with 8080 gives "[::1]:8080", while "localhost"
// gives "localhost:8080".
std::string host_port_text(std::string_view host, std::uint16_t port) {
  if (host.find(':') != std::string_view::npos) return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

std::expected<std::unique_ptr<ForwardListener>, std::string> ForwardListener::bind(const std::string& address,
                                                                                 std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // Matters for an empty address only: the null node name then resolves to the wildcard addresses,
  // which listen on every interface and make the listener exposed.
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const auto service = std::to_string(port);
  if (const int rc = ::getaddrinfo(address.empty() ? nullptr : address.c_str(), service.c_str(), &hints, &found); rc != 0) {
    return std::unexpected(std::string(::gai_strerror(rc)));
  }
  // Frees the address list on the early returns below too.
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, ::freeaddrinfo);
  std::vector<platform::UniqueFd> sockets;
  bool exposed = false;
  // Every resolved address is bound ("localhost" is 127.0.0.1 and ::1), each one or the whole fails.
  for (auto* ai = found; ai != nullptr; ai = ai->ai_next) {
    // Non-blocking because a client can vanish between poll and accept; a blocking accept would
    // then hold the thread where the stop signal cannot reach it.
    platform::UniqueFd fd(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol));
    if (!fd) return std::unexpected(base::errno_text(errno));
    const int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (ai->ai_family == AF_INET6) ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    if (::bind(fd.get(), ai->ai_addr, ai->ai_addrlen) != 0 || ::listen(fd.get(), 64) != 0) {
      return std::unexpected(base::errno_text(errno));
    }
    // One address beyond loopback is enough to mark the whole listener.
    exposed = exposed || !is_loopback(ai->ai_addr);
    sockets.push_back(std::move(fd));
  }
  if (sockets.empty()) return std::unexpected(std::string("no address to listen on"));
  return std::unique_ptr<ForwardListener>(new ForwardListener(std::move(sockets), exposed));
}

ForwardListener::~ForwardListener() {
  // There is no thread to join when start() was not called or failed.
  if (thread_.joinable()) {
    thread_.request_stop();
    // The stop request alone does not interrupt a poll that has no timeout; this write does.
    const std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
    thread_.join();
  }
}

std::expected<void, std::string> ForwardListener::start(Accept accept) {
  // Must exist before the thread starts, since run() copies its descriptor into the poll set
  // first.
  wake_ = platform::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake_) return std::unexpected(base::errno_text(errno));
  try {
    thread_ = std::jthread([this, accept = std::move(accept)](std::stop_token stop) { run(stop, accept); });
  } catch (const std::system_error& e) {
    return std::unexpected(fmt::format("failed to spawn thread: {}", e.what()));
  }
  return {};
}

void ForwardListener::run(std::stop_token stop, const Accept& accept) {
  std::vector<pollfd> fds;
  // Slot 0 is the wake descriptor, so the accept loop starts at 1. Its counter is not read back:
  // it is written only after a stop was requested, which ends the loop.
  fds.push_back({wake_.get(), POLLIN, 0});
  for (const auto& s : sockets_) fds.push_back({s.get(), POLLIN, 0});
  // An exception leaving the thread's function would terminate the process, so it ends the
  // accepting with a diagnostic instead.
  try {
    while (!stop.stop_requested()) {
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        base::diag("builtin-ssh", fmt::format("forward listener: poll: {}", base::errno_text(errno)));
        return;  // exit: error
      }
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        platform::UniqueFd client(::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC));
        if (!client) continue;
        // Only this thread raises the count and the others just lower it, so checking first and
        // adding afterwards cannot pass the cap. With 256 open, the next client is closed by its
        // own destructor.
        if (open_->load() >= kMaxConnections) continue;  // closed at once: the cap is reached
        ++*open_;
        // The callback shares ownership of the counter, so it can still be called after the
        // listener is destroyed. It has to run once per connection: a missed call keeps a slot
        // taken, a second one frees a slot still in use.
        accept(std::move(client), [open = open_] { --*open; });
      }
    }
  } catch (const std::exception& e) {
    base::diag("builtin-ssh", fmt::format("forward listener: {}", e.what()));
  }
}  // exit: stop

}  // namespace bq::connection_backend
