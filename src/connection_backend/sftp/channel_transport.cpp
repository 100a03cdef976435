#include "connection_backend/sftp/channel_transport.hpp"

#include <fcntl.h>

#include "base/sys_error.hpp"
#include "connection_backend/sftp/pane_work_scope.hpp"
#include "connection_backend/sftp/pipe_transport.hpp"

namespace bq::sftp {
namespace {

using connection_backend::BuiltinConnection;
using connection_backend::InProcessStream;

// Why the connection ended, when it did ("Keepalive timeout", the server's disconnect).
std::string end_reason(BuiltinConnection& connection) {
  return connection.worker().end_reason().value_or(std::string());
}

// The channel's bytes straight from the worker's relay, inside the process.
class StreamTransport final : public ByteTransport {
public:
  StreamTransport(std::shared_ptr<InProcessStream> stream, std::shared_ptr<BuiltinConnection> connection)
      : stream_(std::move(stream)), connection_(std::move(connection)) {}
  // The relay ends (and closes the channel) once it sees the user gone; the connection may go after.
  ~StreamTransport() override { stream_->shutdown(); }

  std::expected<void, std::string> write_all(std::span<const std::byte> data,
                                             std::chrono::milliseconds stall_limit) override {
    auto written = stream_->write_all(data, stall_limit, PaneWorkScope::current());
    if (written) return written;
    if (written.error() == InProcessStream::kStalled) return std::unexpected(std::string(kWriteStalled));
    if (written.error() == InProcessStream::kStoppedBefore) return std::unexpected(std::string(kWriteStoppedBefore));
    if (written.error() == InProcessStream::kStoppedPartWay) return std::unexpected(std::string(kWriteStoppedPartWay));
    return written;
  }
  bool watches_peer() const override { return true; }
  std::size_t writable_now() const override { return stream_->writable_now(); }
  std::expected<std::size_t, std::string> read_some(std::span<std::byte> into) override {
    return stream_->read_some(into);
  }
  void shutdown() noexcept override { stream_->shutdown(); }
  std::string failure_detail() const override { return end_reason(*connection_); }

private:
  std::shared_ptr<InProcessStream> stream_;
  std::shared_ptr<BuiltinConnection> connection_;
};

// The socket carries both directions; a second descriptor of it serves as the write end.
class ChannelTransport final : public ByteTransport {
public:
  ChannelTransport(std::unique_ptr<PipeTransport> socket, std::shared_ptr<BuiltinConnection> connection)
      : socket_(std::move(socket)), connection_(std::move(connection)) {}
  ~ChannelTransport() override { socket_.reset(); }  // the channel closes before the connection may go

  std::expected<void, std::string> write_all(std::span<const std::byte> data,
                                             std::chrono::milliseconds stall_limit) override {
    // No limit is a poll without a timeout.
    const bool unlimited = stall_limit == std::chrono::milliseconds::max();
    return socket_->write_all(data, unlimited ? std::chrono::milliseconds(-1) : stall_limit);
  }
  std::expected<std::size_t, std::string> read_some(std::span<std::byte> into) override {
    return socket_->read_some(into);
  }
  void shutdown() noexcept override { socket_->shutdown(); }
  std::string failure_detail() const override { return end_reason(*connection_); }
  bool watches_peer() const override { return true; }

private:
  std::unique_ptr<PipeTransport> socket_;
  std::shared_ptr<BuiltinConnection> connection_;
};

}  // namespace

std::expected<std::unique_ptr<ByteTransport>, std::string> channel_transport(
    connection_backend::ChannelStream stream, std::shared_ptr<BuiltinConnection> connection) {
  // Off the socketpair when the relay can move; the socket's end is no longer used then.
  if (auto carrier = connection_backend::carry_in_process(*connection, stream))
    return std::make_unique<StreamTransport>(std::move(carrier), std::move(connection));
  platform::UniqueFd write_end(::fcntl(stream.fd.get(), F_DUPFD_CLOEXEC, 0));
  if (!write_end) return base::sys_error("dup");
  auto socket = PipeTransport::over(std::move(write_end), std::move(stream.fd));
  if (!socket) return std::unexpected(std::move(socket).error());
  return std::make_unique<ChannelTransport>(std::move(*socket), std::move(connection));
}

}  // namespace bq::sftp
