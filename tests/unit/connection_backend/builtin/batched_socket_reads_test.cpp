// Batched socket reads: the program's recv and poll are the ones the process binds (so libssh's calls
// reach them), and on an attached socket every caller other than libssh still reads the socket itself.
#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "connection_backend/builtin/batched_socket_reads.hpp"
#include "platform/unique_fd.hpp"

namespace bq::connection_backend {
namespace {

TEST(BatchedSocketReads, TheProcessBindsRecvAndPollToTheBatchingOnes) {
  // Without this the batching would silently not happen (a build that hides the symbols, say).
  EXPECT_EQ(::dlsym(RTLD_DEFAULT, "recv"), reinterpret_cast<void*>(&::recv));
  EXPECT_EQ(::dlsym(RTLD_DEFAULT, "poll"), reinterpret_cast<void*>(&::poll));
  EXPECT_NE(::dlsym(RTLD_NEXT, "recv"), reinterpret_cast<void*>(&::recv));
}

TEST(BatchedSocketReads, CallersOtherThanLibsshReadAnAttachedSocketThemselves) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  platform::UniqueFd ours(pair[0]), peer(pair[1]);
  ASSERT_TRUE(batched_socket_reads::attach(ours.get()));
  EXPECT_TRUE(batched_socket_reads::attach(ours.get()));  // once is enough; again changes nothing

  constexpr std::string_view kSent = "first second";
  ASSERT_EQ(::write(peer.get(), kSent.data(), kSent.size()), static_cast<ssize_t>(kSent.size()));
  pollfd p{ours.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  std::array<char, 6> part{};
  ASSERT_EQ(::recv(ours.get(), part.data(), part.size(), 0), 6);
  EXPECT_EQ(std::string_view(part.data(), 6), "first ");
  EXPECT_FALSE(batched_socket_reads::pending(ours.get()));  // nothing was taken into a batch
  std::array<char, 64> rest{};
  ASSERT_EQ(::recv(ours.get(), rest.data(), rest.size(), MSG_DONTWAIT), 6);
  EXPECT_EQ(std::string_view(rest.data(), 6), "second");

  batched_socket_reads::detach(ours.get());
  EXPECT_FALSE(batched_socket_reads::pending(ours.get()));
  EXPECT_FALSE(batched_socket_reads::attach(-1));
}

}  // namespace
}  // namespace bq::connection_backend
