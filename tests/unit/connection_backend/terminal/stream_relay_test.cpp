#include "connection_backend/terminal/stream_relay.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "support/returns_within.hpp"

namespace bq::connection_backend {
namespace {

using namespace std::chrono_literals;

struct SocketPair {
  platform::UniqueFd ours;
  platform::UniqueFd theirs;
};

SocketPair socket_pair() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
  return {platform::UniqueFd(fds[0]), platform::UniqueFd(fds[1])};
}

std::string read_some(int fd) {
  char buf[64];
  const auto n = ::read(fd, buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// A forwarded connection belongs to its session: with both peers connected and silent, the relay
// carries bytes both ways, and stopping its owner ends it (both peers see the end, `done` has run)
// instead of leaving the stop waiting for peers that never close.
TEST(StreamRelay, StoppingItsOwnerEndsARelayBetweenSilentPeers) {
  auto client = socket_pair();
  auto target = socket_pair();
  std::atomic<bool> done = false;
  lib::OwnedThreads threads;
  relay_forward_connection(threads, std::move(client.theirs), std::move(target.theirs), [&] { done = true; });
  ASSERT_EQ(::write(client.ours.get(), "ping", 4), 4);
  EXPECT_EQ(read_some(target.ours.get()), "ping");
  ASSERT_EQ(::write(target.ours.get(), "pong", 4), 4);
  EXPECT_EQ(read_some(client.ours.get()), "pong");

  EXPECT_TRUE(test::returns_within(20s, [&] { threads.stop_and_join(); }, [&] {
    client.ours.reset();
    target.ours.reset();
  })) << "the relay went on waiting for its silent peers";
  EXPECT_TRUE(done);
  for (const auto* peer : {&client.ours, &target.ours}) {
    if (*peer) {
      EXPECT_EQ(read_some(peer->get()), "") << "a peer should have seen the end";
    }
  }
}

}  // namespace
}  // namespace bq::connection_backend
