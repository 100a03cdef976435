// A server that accepts the login and the session channel, then closes the channel in place of an
// answer, at whichever step of its opening (at once, at the agent-forwarding request, the pty request
// or the shell request, with forwards set up before it), against an asyncssh server: the built-in
// pane ends in Error within seconds, saying that the server closed the session, as `ssh -tt` ends
// with "Connection to … closed.". A server that stops answering while a request waits ends the pane
// by its keep-alives. The SFTP subsystem and remote commands meet such a close the same way.
#include <unistd.h>

#include <fstream>
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/spawn.hpp"
#include "support/asyncssh_fixture.hpp"
#include "support/builtin_pane_page.hpp"
#include "support/loopback.hpp"
#include "support/openssh_beside.hpp"
#include "support/prompt_sink.hpp"
#include "support/route_support.hpp"
#include "support/returns_within.hpp"
#include "support/test_env.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;

// Far beyond what a loaded machine takes to end such a pane, and far below "for good".
constexpr auto kEndWithin = 30s;

const std::map<std::string, std::string> kClosedLine = {
    {"en", "\r\n[Builtin SSH] The server closed the session before the shell started\r\n"},
    {"ja", "\r\n[Builtin SSH] シェルの開始前にサーバーがセッションを閉じました\r\n"},
};

class ServerClosedSession : public ::testing::Test, protected BuiltinPanePage {
protected:
  std::pair<std::uint8_t, bool> run_pane() { return BuiltinPanePage::run_pane(kEndWithin); }
};

TEST_F(ServerClosedSession, ThePaneEndsSayingSoWhicheverStepOfTheOpeningTheCloseMeets) {
  BQ_SKIP_UNLESS_ASYNCSSH();
  struct Case {
    const char* name;
    const char* step;  // where the server closes the session channel
    std::string extra;  // more of the host's config
    const char* language = "en";
    bool forwards = false;
  };
  const std::vector<Case> cases = {
      {"at once", "open", ""},
      {"at once (ja)", "open", "", "ja"},
      {"at the pty request", "pty", ""},
      {"at the shell request", "shell", ""},
      {"at the agent-forwarding request", "agent", "  ForwardAgent yes\n"},
      // A RemoteForward granted and a LocalForward listening before the channel opens.
      {"at once, with forwards set up", "open", "", "en", true},
  };
  set_settings({{"agent_backend", "builtin"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_settings({{"language", c.language}});
    AsyncsshServer server({.forwarding = c.forwards, .close_session = c.step});
    const auto local = free_loopback_port();
    auto extra = c.extra;
    if (c.forwards) {
      extra += fmt::format("  LocalForward 127.0.0.1:{} 127.0.0.1:9\n  RemoteForward 127.0.0.1:{} 127.0.0.1:9\n", local,
                           free_loopback_port());
    }
    // The in-process agent holds the host's key.
    set_settings({{"builtin_agent_enabled_identity_files", Json::array({server.client_key().string()})}});
    write_config(server, extra);
    const auto [id, ended] = run_pane();
    ASSERT_TRUE(ended) << "the pane never ended\n" << page_.pty_output(id) << app_.stderr_text() << server.log_text();
    EXPECT_TRUE(server.wait_for_log(std::string("session closed at ") + c.step)) << server.log_text();
    EXPECT_EQ(statuses(id), (std::vector<std::string>{"Connecting", "Error"})) << page_.pty_output(id);
    EXPECT_TRUE(page_.pty_output(id).ends_with(kClosedLine.at(c.language))) << page_.pty_output(id) << app_.stderr_text();
    if (c.forwards) {
      EXPECT_NE(server.log_text().find("Creating local TCP forwarder"), std::string::npos) << server.log_text();
      const int fd = connect_loopback(local);
      EXPECT_LT(fd, 0) << "the LocalForward still listens after the pane ended";
      if (fd >= 0) ::close(fd);
    }
  }
}

TEST_F(ServerClosedSession, AServerThatStopsWhileThePtyRequestWaitsEndsThePaneByItsKeepalives) {
  BQ_SKIP_UNLESS_ASYNCSSH();
  set_settings({{"language", "en"}});
  AsyncsshServer server({.freeze_at_pty = true});
  // Unanswered, keep-alives every second end the connection after 3 s.
  write_config(server, "  ServerAliveInterval 1\n  ServerAliveCountMax 2\n");
  const auto [id, ended] = run_pane();
  ASSERT_TRUE(ended) << "the pane never ended\n" << page_.pty_output(id) << app_.stderr_text() << server.log_text();
  EXPECT_TRUE(server.wait_for_log("server frozen at pty")) << server.log_text();
  EXPECT_EQ(statuses(id), (std::vector<std::string>{"Connecting", "Error"})) << page_.pty_output(id);
  EXPECT_TRUE(page_.pty_output(id).ends_with("\r\n[Builtin SSH] Connection lost: the server did not answer 2 keepalives\r\n"))
      << page_.pty_output(id) << app_.stderr_text();
}

// The SFTP subsystem and a remote command ask on a session channel too: the close ends their wait.
TEST(ServerClosedSessionRequests, ASubsystemOrCommandRequestThatMeetsTheCloseFailsSayingSo) {
  BQ_SKIP_UNLESS_ASYNCSSH();
  ScopedEnv no_agent("SSH_AUTH_SOCK", nullptr);
  for (const char* step : {"subsystem", "exec"}) {
    SCOPED_TRACE(step);
    AsyncsshServer server({.close_session = std::string(step)});
    TempDir dir;
    std::ofstream(dir.path() / "known_hosts") << server.known_hosts_lines();
    auto hop = peer_hop(server, "closing", dir.path() / "known_hosts");
    hop.identity_files = {server.client_key()};
    hop.identities_only = true;
    hop.strict_host_key_checking = connection_backend::StrictHostKeyChecking::Yes;
    connection_backend::PromptBroker broker;
    PromptSink sink(broker);
    auto connection = connect(sink, broker, hop, dir.path() / "known_hosts");
    ASSERT_TRUE(connection) << debug_form(connection.error());
    auto channel = (*connection)->open_session_channel(false);
    ASSERT_TRUE(channel) << debug_form(channel.error());
    std::expected<void, connection_backend::SshError> asked;
    const bool returned = returns_within(kEndWithin, [&] {
      asked = std::string_view(step) == "exec" ? (*connection)->request_exec(channel->id, "true")
                                               : (*connection)->request_subsystem(channel->id, "sftp");
    }, [&] { server.kill(); });
    ASSERT_TRUE(returned) << "the request waited on\n" << server.log_text();
    EXPECT_TRUE(server.wait_for_log(std::string("session closed at ") + step)) << server.log_text();
    ASSERT_FALSE(asked);
    EXPECT_EQ(asked.error().detail, "the server closed the channel") << debug_form(asked.error());
  }
}

// The real client beside it: ssh -tt says the connection closed and exits, at every step.
TEST(ServerClosedSessionOpenSsh, SshEndsAtOnceAtEveryStep) {
  BQ_SKIP_UNLESS_ASYNCSSH();
  for (const char* step : {"open", "pty", "shell"}) {
    SCOPED_TRACE(step);
    AsyncsshServer server({.close_session = std::string(step)});
    auto ran = run_openssh_beside(server, {.time_limit = kEndWithin});
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_FALSE(ran->timed_out) << "ssh did not end\n" << ran->err;
    EXPECT_NE(ran->err.find("Connection to 127.0.0.1 closed."), std::string::npos) << ran->err << server.log_text();
  }
}

}  // namespace
}  // namespace bq::test
