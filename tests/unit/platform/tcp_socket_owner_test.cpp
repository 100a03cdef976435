// Which account owns a TCP socket, found by its addresses, both ways: the kernel's lookup and the
// text tables. Real sockets on loopback: a listener, our own connections to it (also from an IPv6
// socket that reached the IPv4 address), one that another account (nobody) holds, ones that are gone.
#include "platform/tcp_socket_owner.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/loopback.hpp"
#include "support/stranger_flood.hpp"
#include "support/test_env.hpp"

namespace bq::platform {
namespace {

using namespace std::chrono_literals;
using Expected = std::expected<uid_t, SocketOwnerError>;

constexpr std::uint32_t kLoopback = INADDR_LOOPBACK;

// Returns the port in host byte order. The storage fits either family, and the family that the
// kernel fills in decides which view of it is read.
std::uint16_t local_port(int fd) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return a.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port)
                                 : ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
}

// An IPv6 socket connected to 127.0.0.1 through its mapped address.
int connect_mapped(std::uint16_t port) {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_port = htons(port);
  ::inet_pton(AF_INET6, "::ffff:127.0.0.1", &a.sin6_addr);
  // On success the caller owns the descriptor and closes it; on failure nothing is left open and
  // the -1 is caught by the caller's ASSERT_GE.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Puts both lookups behind one signature, so that the same cases run through each. The table
// lookup also accepts a directory, which its lambda leaves at the default.
struct Way {
  const char* name;
  std::function<Expected(Ipv4Endpoint, Ipv4Endpoint)> owner;
};

const Way kWays[] = {
    {"the kernel's lookup", [](Ipv4Endpoint own, Ipv4Endpoint remote) { return tcp_socket_owner_by_lookup(own, remote); }},
    {"the text tables", [](Ipv4Endpoint own, Ipv4Endpoint remote) { return tcp_socket_owner_from_tables(own, remote); }},
};

TEST(TcpSocketOwner, EachWayNamesTheAccountOfTheSocketAtThoseAddresses) {
  test::LoopbackListener listener;
  const Ipv4Endpoint listening{kLoopback, listener.port};
  const int ours = test::connect_loopback(listener.port);
  const int mapped = connect_mapped(listener.port);
  ASSERT_GE(ours, 0);
  ASSERT_GE(mapped, 0);
  const int closed = test::connect_loopback(listener.port);
  ASSERT_GE(closed, 0);
  // The port has to be read while the descriptor is open, since after close there is no socket
  // left to ask.
  const auto closed_port = local_port(closed);
  ::close(closed);  // closed by its owner: it lingers with no process behind it
  const auto nothing_port = test::free_loopback_port();

  // Both are declared outside the if so that the stranger's object is still alive while the cases
  // run. An empty strangers_port later means that its case is left out and the test ends as
  // skipped.
  std::optional<test::StrangerFlood> stranger;
  std::optional<std::uint16_t> strangers_port;
  if (test::StrangerFlood::possible()) {
    stranger.emplace(listener.port, 1, test::StrangerFlood::Mode::bare);
    stranger->go();
    const auto ports = stranger->connected(10s);
    ASSERT_TRUE(ports && ports->size() == 1u) << "the stranger did not connect";
    strangers_port = ports->front();
  }

  struct Case {
    const char* name;
    Ipv4Endpoint own, remote;
    Expected owner;
  };
  // Sockets opened here belong to the effective user of the test. The listener has no peer, so its
  // remote endpoint is left value-initialised. The last row changes only the address of a live
  // connection, which shows that a matching port is not enough.
  std::vector<Case> cases = {
      {"the listener", listening, {}, ::geteuid()},
      {"our end of a connection", {kLoopback, local_port(ours)}, listening, ::geteuid()},
      {"an IPv6 socket that reached the IPv4 address", {kLoopback, local_port(mapped)}, listening, ::geteuid()},
      {"a connection its owner closed", {kLoopback, closed_port}, listening, std::unexpected(SocketOwnerError::gone)},
      {"no socket at those addresses", {kLoopback, nothing_port}, listening, std::unexpected(SocketOwnerError::gone)},
      {"the right port with another address", {kLoopback + 1, local_port(ours)}, listening,
       std::unexpected(SocketOwnerError::gone)},
  };
  if (strangers_port) cases.push_back({"another account's connection", {kLoopback, *strangers_port}, listening, 65534u});
  for (const auto& way : kWays) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(way.name) + ": " + c.name);
      EXPECT_EQ(way.owner(c.own, c.remote), c.owner);
    }
  }
  ::close(ours);
  ::close(mapped);
  // Skipping comes last, so without root the other cases have still been checked both ways.
  if (!strangers_port) GTEST_SKIP() << "not root: no other account's connection was tried";
}

// The listener is real and the directory holds no tables, so the answer has to be "unavailable":
// "gone" would claim that the socket had been looked for.
TEST(TcpSocketOwner, TablesThatCannotBeReadSayNothing) {
  test::TempDir empty;
  test::LoopbackListener listener;
  EXPECT_EQ(tcp_socket_owner_from_tables({kLoopback, listener.port}, {}, empty.path()),
            Expected(std::unexpected(SocketOwnerError::unavailable)));
}

}  // namespace
}  // namespace bq::platform
