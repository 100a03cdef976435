// Which RemoteForward a forwarded-tcpip open belongs to: the connected port must match, and the
// connected address must be the entry's bind address, unless that is the IPv4 wildcard or the
// loopback host name; the first entry in order wins.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "connection_backend/terminal/remote_forward.hpp"

namespace bq::connection_backend {
namespace {

struct Case {
  const char* name;
  std::vector<RemoteForwardEntry> table;
  std::string address;
  std::uint16_t port;
  std::optional<std::string> target;  // "host:port", or none
};

std::optional<std::string> text(const std::optional<RemoteForwardTarget>& target) {
  if (!target) return std::nullopt;
  return target->host + ":" + std::to_string(target->port);
}

TEST(FindRemoteForwardTarget, MatchesByPortAndBindAddress) {
  const std::vector<Case> cases = {
      {"empty table", {}, "localhost", 8080, std::nullopt},
      {"exact address", {{"127.0.0.1", "web", 8080, 80}}, "127.0.0.1", 8080, "web:80"},
      {"another port", {{"127.0.0.1", "web", 8080, 80}}, "127.0.0.1", 8081, std::nullopt},
      {"another address", {{"127.0.0.1", "web", 8080, 80}}, "192.0.2.7", 8080, std::nullopt},
      {"address compared byte for byte", {{"127.0.0.1", "web", 8080, 80}}, "127.000.0.1", 8080, std::nullopt},
      {"loopback name takes any address", {{"localhost", "web", 8080, 80}}, "::1", 8080, "web:80"},
      {"loopback name still needs the port", {{"localhost", "web", 8080, 80}}, "localhost", 9090, std::nullopt},
      {"wildcard takes any address", {{"0.0.0.0", "web", 8080, 80}}, "203.0.113.9", 8080, "web:80"},
      {"IPv6 wildcard is an address like any other", {{"::", "web", 8080, 80}}, "127.0.0.1", 8080, std::nullopt},
      {"first of two for one port",
       {{"localhost", "first", 8080, 1}, {"localhost", "second", 8080, 2}}, "127.0.0.1", 8080, "first:1"},
      {"a later entry when the first does not match",
       {{"192.0.2.1", "first", 8080, 1}, {"0.0.0.0", "second", 8080, 2}}, "127.0.0.1", 8080, "second:2"},
      {"a chosen port recorded as granted", {{"localhost", "web", 40123, 80}}, "localhost", 40123, "web:80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectionShared shared;
    shared.remote_forwards = c.table;
    EXPECT_EQ(text(find_remote_forward_target(shared, c.address, c.port)), c.target);
  }
}

}  // namespace
}  // namespace bq::connection_backend
