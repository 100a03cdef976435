// How a read ends: bytes arrived, the relay ended the stream (0), the transport was shut down (its
// socket shut, which ends a recv at once), or the socket failed.
#include "connection_backend/sftp/channel_transport.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>

#include "base/sys_error.hpp"

namespace bq::sftp {
namespace {

std::unexpected<std::string> closed() { return std::unexpected(std::string("connection closed")); }

// The channel's socket carries both directions. The reader sleeps in recv itself, so each turn of
// its thread costs one system call rather than a poll and a read; writes never block (each send is
// told not to) and wait in poll, within their stall limit, for room. A shutdown shuts the socket,
// which wakes both and ends the channel.
class ChannelTransport final : public ByteTransport {
public:
  ChannelTransport(platform::UniqueFd socket, std::shared_ptr<connection_backend::BuiltinConnection> connection)
      : socket_(std::move(socket)), connection_(std::move(connection)) {}
  ~ChannelTransport() override { socket_.reset(); }  // the channel closes before the connection may go

  std::expected<void, std::string> write_all(std::span<const std::byte> data,
                                             std::chrono::milliseconds stall_limit) override {
    while (!data.empty()) {
      if (shut_.load(std::memory_order_relaxed)) return closed();
      const ssize_t n = ::send(socket_.get(), data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        data = data.subspan(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) return shut_.load() ? closed() : std::unexpected(base::errno_text(errno));
      pollfd room{socket_.get(), POLLOUT, 0};
      const int ready = ::poll(&room, 1, static_cast<int>(stall_limit.count()));
      if (ready < 0 && errno != EINTR) return std::unexpected(base::errno_text(errno));
      if (ready == 0) return std::unexpected(std::string(kWriteStalled));
    }
    return {};
  }

  std::expected<std::size_t, std::string> read_some(std::span<std::byte> into) override {
    for (;;) {
      if (shut_.load(std::memory_order_relaxed)) return closed();
      const ssize_t n = ::recv(socket_.get(), into.data(), into.size(), 0);
      if (n > 0) return static_cast<std::size_t>(n);
      if (n == 0) return shut_.load() ? closed() : std::expected<std::size_t, std::string>(0);
      if (errno == EINTR) continue;
      return shut_.load() ? closed() : std::unexpected(base::errno_text(errno));
    }
  }

  void shutdown() noexcept override {
    shut_.store(true);
    ::shutdown(socket_.get(), SHUT_RDWR);
  }

  // Why the connection ended, when it did ("Keepalive timeout", the server's disconnect).
  std::string failure_detail() const override {
    return connection_ ? connection_->worker().end_reason().value_or(std::string()) : std::string();
  }

private:
  platform::UniqueFd socket_;
  std::atomic<bool> shut_ = false;  // set before the socket is shut: a read or write that sees it stops
  std::shared_ptr<connection_backend::BuiltinConnection> connection_;
};

}  // namespace

std::expected<std::unique_ptr<ByteTransport>, std::string> channel_transport(
    connection_backend::ChannelStream stream, std::shared_ptr<connection_backend::BuiltinConnection> connection) {
  // Reads block in the kernel; every send says for itself that it must not.
  const int flags = ::fcntl(stream.fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(stream.fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return base::sys_error("fcntl");
  return std::make_unique<ChannelTransport>(std::move(stream.fd), std::move(connection));
}

}  // namespace bq::sftp
