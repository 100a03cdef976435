// Whole-buffer socket I/O: a read that the peer ends early says so with 0, not with an errno, and a
// write to a peer that has gone fails with EPIPE instead of killing the process with SIGPIPE.
#include "platform/socket_io.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/unique_fd.hpp"

namespace bq::platform {
namespace {

struct Pair {
  UniqueFd a, b;
  Pair() {
    int fds[2] = {-1, -1};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    a.reset(fds[0]);
    b.reset(fds[1]);
  }
};

TEST(SocketIo, ALargeBufferArrivesWholeThroughASmallSocketBuffer) {
  Pair p;
  const std::string sent(4 << 20, 'x');
  std::thread writer([&] { EXPECT_TRUE(send_all(p.a.get(), sent.data(), sent.size())); });
  std::string got(sent.size(), '\0');
  EXPECT_TRUE(read_exact(p.b.get(), got.data(), got.size()));
  writer.join();
  EXPECT_EQ(got, sent);
}

TEST(SocketIo, AStreamEndedEarlyIsZeroAndAGonePeerIsEpipe) {
  Pair p;
  ASSERT_TRUE(send_all(p.a.get(), "abc", 3));
  p.a.reset();
  std::array<char, 4> buf{};
  const auto read = read_exact(p.b.get(), buf.data(), buf.size());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), 0);
  const auto sent = send_all(p.b.get(), "x", 1);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), EPIPE);
}

}  // namespace
}  // namespace bq::platform
