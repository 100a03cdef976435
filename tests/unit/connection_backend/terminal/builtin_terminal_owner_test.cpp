// A built-in session's thread belongs to the sessions' registry: stopping the registry's threads ends
// a session that waits on a peer which never speaks, instead of leaving the stop hanging on it.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "connection_backend/terminal/start_builtin_terminal.hpp"
#include "support/loopback.hpp"
#include "support/returns_within.hpp"
#include "support/test_env.hpp"
#include "unit/panes/recording_sink.hpp"

namespace bq::connection_backend {
namespace {

using namespace std::chrono_literals;

TEST(BuiltinTerminalOwner, StoppingTheRegistrysThreadsEndsASessionWaitingForASilentServer) {
  test::ScopedEnv no_agent("SSH_AUTH_SOCK", nullptr);
  test::TempDir dir;
  test::LoopbackListener server;  // accepts, then never sends its banner
  test::RecordingSink events;
  auto terminals = std::make_shared<BuiltinTerminals>();
  ResolvedSshHost host;
  host.alias = "silent";
  host.host = "127.0.0.1";
  host.port = server.port;
  host.user = "nobody";  // no ConnectTimeout: only a stop ends the wait for the banner
  const panes::BuiltinPaneStart pane{.pane_id = 4, .statuses = std::make_shared<panes::StatusBoard>(), .events = &events};
  auto program = start_builtin_terminal({terminals, std::make_shared<PromptBroker>(), nullptr, nullptr}, pane, host,
                                        dir.path() / "known_hosts");
  ASSERT_TRUE(program) << program.error();
  const int peer = ::accept(server.fd, nullptr, nullptr);  // the session is connected and waits
  ASSERT_GE(peer, 0);

  EXPECT_TRUE(test::returns_within(20s, [&] { terminals->session_threads().stop_and_join(); },
                                   [&] { ::shutdown(peer, SHUT_RDWR); }))
      << "the session went on waiting for the silent server";
  EXPECT_FALSE((*program)->running());
  ::close(peer);
}

}  // namespace
}  // namespace bq::connection_backend
