// tcpip-forward requests on a built-in connection to a real sshd: a keep-alive sent before the
// request must not take the request's reply (keep-alives are channel opens, never global requests),
// and the granted forward (a fixed port, or one the server chooses) is in the table and reachable.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>

#include "connection_backend/builtin/connect_route.hpp"
#include "support/loopback.hpp"
#include "support/prompt_sink.hpp"
#include "support/route_support.hpp"
#include "support/sshd_fixture.hpp"
#include "support/test_env.hpp"

namespace bq::connection_backend {
namespace {

using namespace std::chrono_literals;

TEST(RemoteForwardRequest, AKeepAliveSentBeforeTheRequestDoesNotTakeItsReply) {
  test::ScopedEnv no_agent("SSH_AUTH_SOCK", nullptr);
  test::TempDir dir;
  // The server logs every global request it gets, keep-alives included.
  test::Sshd sshd({.config_lines = {"LogLevel DEBUG1"}});
  auto hop = test::hop_for(sshd, "alive", dir.path() / "known_hosts");
  hop.strict_host_key_checking = StrictHostKeyChecking::AcceptNew;
  hop.server_alive_interval = 1;
  hop.server_alive_count_max = 30;
  PromptBroker broker;
  test::PromptSink sink(broker);
  auto connection = test::connect(sink, broker, hop, dir.path() / "known_hosts");
  ASSERT_TRUE(connection) << debug_form(connection.error());
  // Quiet for an interval, the connection sends a keep-alive (a channel open), which the server
  // refuses; no global request of ours waits behind it.
  ASSERT_TRUE(sshd.wait_for_log("server_input_channel_open: failure auth-agent@openssh.com", 1, 20s)) << sshd.log_text();
  EXPECT_EQ(sshd.log_text().find("rtype keepalive@openssh.com"), std::string::npos);

  const auto fixed = test::free_loopback_port();
  for (const std::uint16_t asked : {fixed, std::uint16_t{0}}) {
    SCOPED_TRACE(asked);
    auto port = (*connection)->request_remote_forward({"localhost", "127.0.0.1", asked, 9});
    ASSERT_TRUE(port) << debug_form(port.error());
    if (asked != 0) {
      EXPECT_EQ(*port, asked);
    }
    EXPECT_NE(*port, 0);
    // The server listens there now.
    const int fd = test::connect_loopback(*port);
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
  }
  auto& shared = (*connection)->shared();
  std::lock_guard lock(shared.remote_forwards_mutex);
  ASSERT_EQ(shared.remote_forwards.size(), 2u);
  EXPECT_EQ(shared.remote_forwards[0].port, fixed);
  EXPECT_EQ(shared.remote_forwards[1].bind_address, "localhost");
  EXPECT_EQ(shared.remote_forwards[1].target_port, 9);
}

}  // namespace
}  // namespace bq::connection_backend
