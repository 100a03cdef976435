// Keep-alives and the ends of built-in SSH terminal panes through a served brisquel, against Dropbear
// and tinysshd (which grants no global request, a tcpip-forward included). An idle shell whose server
// answers stays connected, also after its RemoteForward went unanswered; a server that stops answering
// (SIGSTOP) ends the pane within interval x (count + 1) as an error that says why on the pane's
// screen, in the interface language; a server that goes away says its error there; `exit` in the
// shell ends the pane as a logout, without a word.
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/dropbear_fixture.hpp"
#include "support/loopback.hpp"
#include "support/page_calls.hpp"
#include "support/served_app.hpp"
#include "support/tinysshd_fixture.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Peer {
  const char* name;
  std::function<std::optional<std::string>()> unavailable;
  std::function<std::unique_ptr<PeerServer>()> start;
};

template <class Server>
Peer peer(const char* name) {
  return {name, [] { return Server::unavailable(); }, [] { return std::make_unique<Server>(); }};
}

const Peer kPeers[] = {peer<DropbearServer>("Dropbear"), peer<TinysshServer>("tinysshd")};

// The server stops answering for the guard's life; resumed however the test leaves (and killed with
// its fixture after that).
class StoppedServer {
public:
  explicit StoppedServer(PeerServer& server) : server_(server) { server_.stop_answering(); }
  ~StoppedServer() { server_.resume_answering(); }
  StoppedServer(const StoppedServer&) = delete;
  StoppedServer& operator=(const StoppedServer&) = delete;

private:
  PeerServer& server_;
};

struct Keepalives {
  int interval = 1;   // ServerAliveInterval; 0 for none
  int count_max = 2;  // ServerAliveCountMax
  // When the connection ends by them after the server's last word: interval x (count + 1).
  std::chrono::seconds bound() const { return std::chrono::seconds(interval * (count_max + 1)); }
};

// What the pane says when its server stopped answering 2 keep-alives.
const std::map<std::string, std::string> kLostLine = {
    {"en", "\r\n[Builtin SSH] Connection lost: the server did not answer 2 keepalives\r\n"},
    {"ja", "\r\n[Builtin SSH] 接続が切れました: サーバーがキープアライブに2回応答しませんでした\r\n"},
};

// A loaded machine gets this much beyond a bound before the test gives up.
constexpr auto kMargin = 10s;

class BuiltinPaneEnds : public ::testing::Test {
protected:
  BuiltinPaneEnds() : app_({.env = {{"SSH_AUTH_SOCK", ""}}}), page_(app_.port(), app_.token()) {
    set_settings({{"terminal_backend", "builtin"}});
  }

  Json ok(const std::string& cmd, const Json& args = Json::object()) { return call_ok(page_, cmd, args); }
  void set_settings(const Json& changes) { change_settings(page_, changes); }
  // ~/.ssh/config with "Host peer" for the server, the keep-alives, and `extra`.
  void write_config(const PeerServer& server, Keepalives keepalives, const std::string& extra = "") {
    const auto ssh = app_.home() / ".ssh";
    std::filesystem::create_directories(ssh);
    std::ofstream(ssh / "known_hosts") << server.known_hosts_lines();
    std::ofstream(ssh / "config") << fmt::format(
        "Host peer\n  HostName 127.0.0.1\n  Port {}\n  User {}\n  IdentityFile {}\n  IdentitiesOnly yes\n"
        "  ServerAliveInterval {}\n  ServerAliveCountMax {}\n{}",
        server.port(), server.user(), server.client_key().string(), keepalives.interval, keepalives.count_max, extra);
  }
  static bool is_status(const BridgeEvent& e, std::uint8_t id) {
    return e.name == "pane-status" && e.payload["pane_id"] == id;
  }
  // The pane's session has ended (events seen earlier count too).
  static bool ended(const BridgeEvent& e, std::uint8_t id) {
    return is_status(e, id) && (e.payload["status"] == "Error" || e.payload["status"] == "Disconnected");
  }
  std::vector<std::string> statuses(std::uint8_t id) {
    std::vector<std::string> out;
    for (const auto& e : page_.events()) {
      if (is_status(e, id)) out.push_back(e.payload["status"].get<std::string>());
    }
    return out;
  }
  std::uint8_t start_pane() {
    const auto id = ok("open_pane")["pane_ids"].back().get<std::uint8_t>();
    ok("init_pty", {{"paneId", id}, {"cols", 80}, {"rows", 24}, {"host", "peer"}, {"shellType", "ssh"}});
    return id;
  }
  // A new pane, connected, whose shell has answered.
  std::uint8_t connected_pane() {
    const auto id = start_pane();
    const auto connected = page_.wait_event([&](const BridgeEvent& e) {
      return ended(e, id) || (is_status(e, id) && e.payload["status"] == "Connected");
    }, 60s);
    EXPECT_TRUE(connected) << page_.pty_output(id) << app_.stderr_text();
    if (connected) EXPECT_EQ(connected->payload["status"], "Connected") << page_.pty_output(id) << app_.stderr_text();
    EXPECT_TRUE(echoes(id, "first")) << page_.pty_output(id) << app_.stderr_text();
    return id;
  }
  // Types a command line whose output only the shell's arithmetic can make, and waits for it.
  bool echoes(std::uint8_t id, const std::string& word) {
    ok("pty_write", {{"paneId", id}, {"data", "echo " + word + "-$((6*7))\r"}});
    return page_.wait_output(id, word + "-42", 20s);
  }
  // Idle for `idle`, the pane reports nothing and its shell still answers.
  void expect_stays(std::uint8_t id, std::chrono::milliseconds idle) {
    const auto timeouts = keepalive_timeouts();
    const auto left = page_.wait_event([&](const BridgeEvent& e) { return ended(e, id); }, idle);
    EXPECT_FALSE(left) << left->payload.dump() << page_.pty_output(id) << app_.stderr_text();
    EXPECT_EQ(keepalive_timeouts(), timeouts) << app_.stderr_text();
    EXPECT_TRUE(echoes(id, "after-idle")) << page_.pty_output(id) << app_.stderr_text();
  }
  // Stops the server and expects the pane to end by keep-alive within the bound after the server's
  // last answer (given a margin): an error, with why as the pane's last line.
  void expect_keepalive_end(PeerServer& server, std::uint8_t id, Keepalives keepalives, const std::string& language) {
    const auto timeouts = keepalive_timeouts();
    const StoppedServer stopped(server);
    const auto since = Clock::now();
    const auto end = page_.wait_event([&](const BridgeEvent& e) { return ended(e, id); }, keepalives.bound() + kMargin);
    ASSERT_TRUE(end) << page_.pty_output(id) << app_.stderr_text();
    EXPECT_LT(Clock::now() - since, keepalives.bound() + kMargin);
    EXPECT_EQ(end->payload["status"], "Error") << page_.pty_output(id);
    EXPECT_EQ(statuses(id), (std::vector<std::string>{"Connecting", "Connected", "Error"}));
    EXPECT_TRUE(page_.pty_output(id).ends_with(kLostLine.at(language))) << page_.pty_output(id);
    EXPECT_GT(keepalive_timeouts(), timeouts) << app_.stderr_text();
  }
  // The connections the backend has given up for unanswered keep-alives so far.
  std::size_t keepalive_timeouts() const {
    const auto text = app_.stderr_text();
    std::size_t n = 0;
    for (auto at = text.find("Keepalive timeout"); at != std::string::npos; at = text.find("Keepalive timeout", at + 1)) ++n;
    return n;
  }

  ServedApp app_;
  BridgeClient page_;
};

TEST_F(BuiltinPaneEnds, AServerThatStopsAnsweringEndsThePaneAsAnErrorThatSaysWhy) {
  const Keepalives keepalives;
  struct Case {
    const Peer& peer;
    const char* language;
  };
  for (const Case& c : {Case{kPeers[0], "en"}, Case{kPeers[0], "ja"}, Case{kPeers[1], "en"}}) {
    SCOPED_TRACE(fmt::format("{} ({})", c.peer.name, c.language));
    if (auto why = c.peer.unavailable()) {
      std::printf("skipped %s: %s\n", c.peer.name, why->c_str());
      continue;
    }
    set_settings({{"language", c.language}});
    auto server = c.peer.start();
    write_config(*server, keepalives);
    const auto id = connected_pane();
    // Idle twice past the bound: the keep-alives are answered.
    expect_stays(id, 2 * keepalives.bound());
    expect_keepalive_end(*server, id, keepalives, c.language);
  }
}

TEST_F(BuiltinPaneEnds, AnIdleShellStaysConnectedAfterItsRemoteForwardWentUnanswered) {
  BQ_SKIP_UNLESS_TINYSSHD();
  set_settings({{"language", "en"}});
  TinysshServer server;
  const Keepalives keepalives{.interval = 2, .count_max = 2};
  write_config(server, keepalives, fmt::format("  RemoteForward 127.0.0.1:{} localhost:22\n", free_loopback_port()));
  const auto id = connected_pane();
  EXPECT_NE(page_.pty_output(id).find("the server did not answer within 10 s"), std::string::npos) << page_.pty_output(id);
  // Idle for 25 s, far past the bound: the pane must report nothing in that time.
  expect_stays(id, 25s);
  // The keep-alives were real: once the server stops answering them, the connection ends by them.
  expect_keepalive_end(server, id, keepalives, "en");
}

// Through a jump host whose keep-alives alone are on, the jump host's silence is what the pane says,
// though it is the target's connection that the shell sees end.
TEST_F(BuiltinPaneEnds, AJumpHostThatStopsAnsweringIsTheCauseThePaneSays) {
  BQ_SKIP_UNLESS_DROPBEAR();
  set_settings({{"language", "en"}});
  DropbearServer server;
  const Keepalives keepalives;
  const auto ssh = app_.home() / ".ssh";
  std::filesystem::create_directories(ssh);
  std::ofstream(ssh / "known_hosts") << server.known_hosts_lines();
  const auto hop = fmt::format("  HostName 127.0.0.1\n  Port {}\n  User {}\n  IdentityFile {}\n  IdentitiesOnly yes\n",
                               server.port(), server.user(), server.client_key().string());
  std::ofstream(ssh / "config") << "Host peer\n  ProxyJump jump\n" << hop << "Host jump\n" << hop
                                << fmt::format("  ServerAliveInterval {}\n  ServerAliveCountMax {}\n",
                                               keepalives.interval, keepalives.count_max);
  const auto id = connected_pane();
  expect_keepalive_end(server, id, keepalives, "en");
}

// The shell's own end is a logout, keep-alives or not: Disconnected, and nothing said.
TEST_F(BuiltinPaneEnds, AShellThatExitsEndsThePaneWithoutAWord) {
  for (const auto& p : kPeers) {
    SCOPED_TRACE(p.name);
    if (auto why = p.unavailable()) {
      std::printf("skipped %s: %s\n", p.name, why->c_str());
      continue;
    }
    auto server = p.start();
    write_config(*server, {});
    const auto id = connected_pane();
    ok("pty_write", {{"paneId", id}, {"data", "exit\r"}});
    const auto end = page_.wait_event([&](const BridgeEvent& e) { return ended(e, id); }, 20s);
    ASSERT_TRUE(end) << page_.pty_output(id) << app_.stderr_text();
    EXPECT_EQ(end->payload["status"], "Disconnected") << page_.pty_output(id);
    EXPECT_EQ(statuses(id), (std::vector<std::string>{"Connecting", "Connected", "Disconnected"}));
    EXPECT_EQ(page_.pty_output(id).find("[Builtin SSH]"), std::string::npos) << page_.pty_output(id);
  }
}

// A server that goes away (its processes killed, the connection closed under the shell) is no logout
// either: the pane says the connection's error and ends in error.
TEST_F(BuiltinPaneEnds, AServerThatGoesAwayEndsThePaneWithTheConnectionsError) {
  BQ_SKIP_UNLESS_DROPBEAR();
  set_settings({{"language", "en"}});
  DropbearServer server;
  write_config(server, {.interval = 0});
  const auto id = connected_pane();
  server.kill();
  const auto end = page_.wait_event([&](const BridgeEvent& e) { return ended(e, id); }, 20s);
  ASSERT_TRUE(end) << page_.pty_output(id) << app_.stderr_text();
  EXPECT_EQ(end->payload["status"], "Error") << page_.pty_output(id);
  const auto output = page_.pty_output(id);
  const auto said = output.rfind("\r\n[Builtin SSH] Connection lost: ");
  ASSERT_NE(said, std::string::npos) << output;
  // The error itself follows, on that one line.
  EXPECT_GT(output.size(), said + std::string("\r\n[Builtin SSH] Connection lost: ").size() + 2) << output;
  EXPECT_TRUE(output.ends_with("\r\n")) << output;
  EXPECT_EQ(output.find("keepalive"), std::string::npos) << output;
}

}  // namespace
}  // namespace bq::test
