/*
 * Runs one client's SOCKS5 exchange on its own thread, then passes the socket on. The loop in
 * negotiate only carries bytes between the socket and the codec, which decides the replies and the
 * outcome. With a target, the socket goes to the session's queue inside a ForwardRequest; without
 * one it is closed here. `ended` is called where the connection does not get into the queue, and
 * otherwise travels with the request.
 */
#include "connection_backend/terminal/socks5_handler.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <optional>
#include <stop_token>

#include "base/sys_error.hpp"
#include "connection_backend/terminal/socks5_negotiation.hpp"
#include "platform/socket_io.hpp"

namespace bq::connection_backend {

namespace {

// The target, or nothing when the negotiation failed (its answer written) or ran out of time.
std::optional<Socks5Target> negotiate(int fd) {
  Socks5Negotiation negotiation;
  // One deadline covers the whole exchange, so a client that sends a byte at a time cannot stretch
  // it.
  const auto deadline = std::chrono::steady_clock::now() + kSocks5NegotiationLimit;
  std::array<char, 512> buf{};
  while (true) {
    // Rounded up: with 0.4 ms left poll waits 1 ms, where rounding down would give 0 and end the
    // wait early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    Socks5Negotiation::Step step;
    pollfd p{fd, POLLIN, 0};
    // Once the time is up poll is skipped, since a negative timeout would make it wait without
    // limit.
    const int ready = left > 0 ? ::poll(&p, 1, static_cast<int>(left)) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      step = negotiation.end_of_stream(ready == 0 ? "timed out" : "poll failed");
    } else {
      // missing() is above zero while the negotiation is unfinished, so a result of 0 can only
      // mean the client's end of stream.
      const auto n = ::recv(fd, buf.data(), std::min(buf.size(), negotiation.missing()), 0);
      if (n < 0 && errno == EINTR) continue;
      step = n > 0 ? negotiation.feed(std::span<const char>(buf.data(), static_cast<std::size_t>(n)))
                   : negotiation.end_of_stream(n == 0 ? "unexpected end of stream"
                                                       : base::errno_text(errno));
    }
    // A client gone shows its failure when the negotiation ends.
    (void)platform::send_all(fd, step.reply.data(), step.reply.size());
    if (step.failure) return std::nullopt;
    if (step.target) return step.target;
  }
}

}  // namespace

void handle_socks5_connection(lib::OwnedThreads& threads, platform::UniqueFd client,
                              std::shared_ptr<TerminalQueue> queue, std::function<void()> ended, std::string forward) {
  auto body = [client = std::move(client), queue = std::move(queue), ended,
               forward = std::move(forward)](std::stop_token stop) mutable {
    // Declared outside the block so that the stop callback is gone before the socket is closed or
    // moved on; a later stop then cannot shut down a reused descriptor number.
    std::optional<Socks5Target> target;
    {
      // A stop shuts the client down: the negotiation sees its end and fails.
      const std::stop_callback wake(stop, [fd = client.get()] { ::shutdown(fd, SHUT_RDWR); });
      target = negotiate(client.get());
    }
    if (!target) {
      client.reset();
      ended();
      return;
    }
    // `ended` is passed without a move, so it can still be called here when the queue refuses the
    // request.
    if (queue->push(ForwardRequest{std::move(client), target->host, target->port, true, ended, forward}) != TerminalQueue::Pushed::Queued) ended();
  };
  if (!threads.start("builtin-ssh", std::move(body))) ended();  // the connection closed with the body
}

}  // namespace bq::connection_backend
