#include "connection_backend/terminal/stream_relay.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace bq::connection_backend {

namespace {

constexpr std::size_t kBufferSize = 8 * 1024;

// One direction: what `from` sends, written to `to`.
struct Direction {
  int from;
  int to;
  std::array<char, kBufferSize> buf{};
  std::size_t have = 0;
  std::size_t sent = 0;
  bool eof = false;    // `from` ended and everything read went out; `to` was half-closed
  bool failed = false;

  bool done() const { return eof || failed; }
  short read_events() const { return !done() && have == sent ? POLLIN : 0; }
  short write_events() const { return !done() && sent < have ? POLLOUT : 0; }

  void pump() {
    while (!done()) {
      if (sent < have) {
        const auto n = ::send(to, buf.data() + sent, have - sent, MSG_NOSIGNAL);
        if (n > 0) {
          sent += static_cast<std::size_t>(n);
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        failed = true;
        return;
      }
      have = sent = 0;
      const auto n = ::recv(from, buf.data(), buf.size(), 0);
      if (n > 0) {
        have = static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      if (n == 0) {
        ::shutdown(to, SHUT_WR);
        eof = true;
      } else {
        failed = true;
      }
      return;
    }
  }
};

void run_relay(int a, int b) {
  Direction ab{a, b};
  Direction ba{b, a};
  while (!(ab.done() && ba.done()) && !ab.failed && !ba.failed) {
    ab.pump();
    ba.pump();
    if ((ab.done() && ba.done()) || ab.failed || ba.failed) break;
    std::array<pollfd, 2> fds{};
    const auto a_events = static_cast<short>(ab.read_events() | ba.write_events());
    const auto b_events = static_cast<short>(ba.read_events() | ab.write_events());
    // A socket waited for nothing is left out: a hang-up on it would wake poll over and over.
    fds[0] = {a_events != 0 ? a : -1, a_events, 0};
    fds[1] = {b_events != 0 ? b : -1, b_events, 0};
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
  }
}

}  // namespace

void run_forward_relay(platform::UniqueFd a, platform::UniqueFd b, std::stop_token stop) {
  for (int fd : {a.get(), b.get()}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  {
    // A stop wakes poll: both directions see their end. Gone before the sockets close.
    const std::stop_callback wake(stop, [a = a.get(), b = b.get()] {
      ::shutdown(a, SHUT_RDWR);
      ::shutdown(b, SHUT_RDWR);
    });
    run_relay(a.get(), b.get());
  }
  a.reset();
  b.reset();
}

void relay_forward_connection(lib::OwnedThreads& threads, platform::UniqueFd a, platform::UniqueFd b,
                              std::function<void()> done) {
  auto body = [a = std::move(a), b = std::move(b), done](std::stop_token stop) mutable {
    run_forward_relay(std::move(a), std::move(b), std::move(stop));
    if (done) done();
  };
  if (!threads.start("builtin-ssh", std::move(body)) && done) done();  // the sockets went with the body
}

}  // namespace bq::connection_backend
