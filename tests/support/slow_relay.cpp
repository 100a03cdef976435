#include "support/slow_relay.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <vector>

namespace bq::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kChunk = 16 * 1024;

// One direction of a connection: what was read and not yet written, and the bytes it may still send.
struct Direction {
  int from = -1, to = -1;
  std::vector<char> buffer;
  std::size_t sent = 0;  // of `buffer`
  double tokens = 0;
  bool eof = false;      // `from` has no more to give
  bool done = false;     // and everything it gave was written, `to` shut for writing

  bool pending() const { return sent < buffer.size(); }
  bool may_read() const { return !eof && !pending() && tokens >= 1; }
};

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Reads what the bucket allows; false on an error.
bool read_some(Direction& d) {
  const auto want = std::min<std::size_t>(kChunk, static_cast<std::size_t>(d.tokens));
  d.buffer.resize(want);
  const ssize_t n = ::read(d.from, d.buffer.data(), want);
  if (n < 0) {
    d.buffer.clear();
    return errno == EAGAIN || errno == EINTR;
  }
  d.buffer.resize(static_cast<std::size_t>(n));
  d.sent = 0;
  d.tokens -= static_cast<double>(n);
  if (n == 0) d.eof = true;
  return true;
}

bool write_some(Direction& d) {
  const ssize_t n = ::send(d.to, d.buffer.data() + d.sent, d.buffer.size() - d.sent, MSG_NOSIGNAL);
  if (n < 0) return errno == EAGAIN || errno == EINTR;
  d.sent += static_cast<std::size_t>(n);
  return true;
}

}  // namespace

SlowRelay::SlowRelay(std::uint16_t target_port, std::size_t bytes_per_second)
    : target_(target_port), rate_(bytes_per_second), stop_fd_(::eventfd(0, EFD_CLOEXEC)) {
  if (stop_fd_ < 0) throw std::runtime_error("eventfd");
  acceptor_ = std::jthread([this] { accept_loop(); });
}

SlowRelay::~SlowRelay() {
  const std::uint64_t one = 1;
  (void)!::write(stop_fd_, &one, sizeof one);
  acceptor_ = {};
  {
    std::lock_guard lock(mutex_);
    connections_.clear();  // joins each
  }
  ::close(stop_fd_);
}

void SlowRelay::accept_loop() {
  while (true) {
    std::array<pollfd, 2> p{{{listener_.fd, POLLIN, 0}, {stop_fd_, POLLIN, 0}}};
    if (::poll(p.data(), p.size(), -1) < 0 && errno != EINTR) return;
    if (p[1].revents != 0) return;
    if (p[0].revents == 0) continue;
    const int client = ::accept4(listener_.fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const int server = connect_loopback(target_);
    if (server < 0) {
      ::close(client);
      continue;
    }
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, client, server] { carry(client, server); });
  }
}

void SlowRelay::carry(int client, int server) const {
  set_nonblocking(client);
  set_nonblocking(server);
  const double burst = static_cast<double>(kChunk) * 4;
  std::array<Direction, 2> dirs{};
  dirs[0].from = client, dirs[0].to = server;
  dirs[1].from = server, dirs[1].to = client;
  auto last = Clock::now();
  bool ok = true;
  while (ok && !(dirs[0].done && dirs[1].done)) {
    const auto now = Clock::now();
    const double earned = std::chrono::duration<double>(now - last).count() * static_cast<double>(rate_);
    last = now;
    for (auto& d : dirs) d.tokens = std::min(burst, d.tokens + earned);

    // Each socket: readable for the direction it feeds, writable for the one it drains.
    std::array<pollfd, 3> p{{{client, 0, 0}, {server, 0, 0}, {stop_fd_, POLLIN, 0}}};
    bool starved = false;
    for (std::size_t i = 0; i < 2; ++i) {
      auto& d = dirs[i];
      if (d.done) continue;
      if (d.may_read()) p[i].events |= POLLIN;
      if (d.pending()) p[1 - i].events |= POLLOUT;
      if (!d.eof && !d.pending() && d.tokens < 1) starved = true;
    }
    // A socket nothing waits on is left out: its hang-up would wake every poll.
    for (std::size_t i = 0; i < 2; ++i)
      if (p[i].events == 0) p[i].fd = -1;
    // A starved direction wakes when its bucket has refilled a little.
    const int timeout = starved ? 5 : -1;
    if (::poll(p.data(), p.size(), timeout) < 0 && errno != EINTR) break;
    if (p[2].revents != 0) break;
    for (std::size_t i = 0; i < 2 && ok; ++i) {
      auto& d = dirs[i];
      if (d.done) continue;
      if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && d.may_read()) ok = read_some(d);
      if (ok && d.pending() && (p[1 - i].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) ok = write_some(d);
      if (ok && d.eof && !d.pending()) {
        ::shutdown(d.to, SHUT_WR);
        d.done = true;
      }
    }
  }
  ::close(client);
  ::close(server);
}

}  // namespace bq::test
