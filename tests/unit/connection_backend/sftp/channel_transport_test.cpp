// The SFTP client's side of a built-in channel: the socket the connection's worker relays. Its reader
// sleeps in the read itself, so what matters is that every way a read can end still ends it: bytes,
// the relay's end of the stream, a shutdown from another thread; and that a relay which stops
// reading fails a write after its stall limit instead of holding the writer.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "connection_backend/builtin/builtin_connection.hpp"
#include "connection_backend/sftp/channel_transport.hpp"
#include "platform/unique_fd.hpp"

namespace bq::sftp {
namespace {

using namespace std::chrono_literals;

struct Pair {
  std::unique_ptr<ByteTransport> transport;
  platform::UniqueFd relay;  // the worker's end
};

Pair make_pair() {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  auto transport = channel_transport({platform::UniqueFd(fds[1]), 1}, nullptr);
  EXPECT_TRUE(transport) << transport.error();
  return {std::move(*transport), platform::UniqueFd(fds[0])};
}

std::span<const std::byte> bytes_of(std::string_view s) { return std::as_bytes(std::span(s.data(), s.size())); }

TEST(ChannelTransport, AReadEndsWithBytesTheEndOfTheStreamOrAShutdown) {
  {
    SCOPED_TRACE("bytes, then the relay's end");
    auto [transport, relay] = make_pair();
    ASSERT_EQ(::send(relay.get(), "hello", 5, 0), 5);
    std::array<std::byte, 64> buffer{};
    auto n = transport->read_some(buffer);
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), *n), "hello");
    ::shutdown(relay.get(), SHUT_WR);
    EXPECT_EQ(transport->read_some(buffer).value(), 0u);
  }
  {
    SCOPED_TRACE("a shutdown from another thread ends a read waiting for bytes");
    auto [transport, relay] = make_pair();
    auto read = std::async(std::launch::async, [&t = *transport] {
      std::array<std::byte, 64> buffer{};
      return t.read_some(buffer);
    });
    transport->shutdown();
    const auto r = read.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "connection closed");
    // The relay learns of it too: its channel ends.
    char c = 0;
    EXPECT_EQ(::recv(relay.get(), &c, 1, 0), 0);
    EXPECT_FALSE(transport->write_all(bytes_of("late"), 1s));
  }
}

TEST(ChannelTransport, WritesGoWholeAndARelayThatStopsReadingFailsTheWriteAfterItsLimit) {
  auto [transport, relay] = make_pair();
  const std::string message(100'000, 'm');
  auto sent = std::async(std::launch::async, [&t = *transport, &message] { return t.write_all(bytes_of(message), 10s); });
  std::string got;
  std::vector<char> buffer(65536);
  while (got.size() < message.size()) {
    const ssize_t n = ::recv(relay.get(), buffer.data(), buffer.size(), 0);
    ASSERT_GT(n, 0);
    got.append(buffer.data(), static_cast<std::size_t>(n));
  }
  ASSERT_TRUE(sent.get());
  EXPECT_EQ(got, message);

  // Nobody reads any more: the socket fills, and the write gives up once no byte moved for its limit.
  const std::string flood(8u << 20, 'f');
  const auto written = transport->write_all(bytes_of(flood), 200ms);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), kWriteStalled);
}

}  // namespace
}  // namespace bq::sftp
