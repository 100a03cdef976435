// Keep-alives of built-in SSH terminal panes through a served brisquel, against tinysshd (which grants
// no global request, a tcpip-forward included): an idle shell whose RemoteForward went unanswered
// stays connected, and with or without such a request, a server that stops answering still ends
// the connection by keep-alive.
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/loopback.hpp"
#include "support/served_app.hpp"
#include "support/tinysshd_fixture.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;

constexpr int kInterval = 2;  // ServerAliveInterval
constexpr int kCountMax = 2;  // ServerAliveCountMax

class BuiltinKeepAlive : public ::testing::Test {
protected:
  BuiltinKeepAlive() : app_({.env = {{"SSH_AUTH_SOCK", ""}}}), page_(app_.port(), app_.token()) {
    Json settings = ok("load_settings");
    settings["terminal_backend"] = "builtin";
    ok("save_settings", {{"settings", settings}});
  }

  Json ok(const std::string& cmd, const Json& args = Json::object()) {
    auto r = page_.call(cmd, args);
    if (!r) throw std::runtime_error(cmd + ": no answer");
    if (!r->ok) throw std::runtime_error(cmd + " failed: " + r->value.dump());
    return r->value;
  }
  // ~/.ssh/config with "Host tiny" for the server, keep-alives every kInterval seconds, and `extra`.
  void write_config(const TinysshServer& server, const std::string& extra) {
    const auto ssh = app_.home() / ".ssh";
    std::filesystem::create_directories(ssh);
    std::ofstream(ssh / "known_hosts") << server.known_hosts_lines();
    std::ofstream(ssh / "config") << fmt::format(
        "Host tiny\n  HostName 127.0.0.1\n  Port {}\n  User {}\n  IdentityFile {}\n  IdentitiesOnly yes\n"
        "  ServerAliveInterval {}\n  ServerAliveCountMax {}\n{}",
        server.port(), server.user(), server.client_key().string(), kInterval, kCountMax, extra);
  }
  static bool is_status(const BridgeEvent& e, std::uint8_t id) {
    return e.name == "pane-status" && e.payload["pane_id"] == id;
  }
  // The pane's session has ended (events seen earlier count too).
  static bool ended(const BridgeEvent& e, std::uint8_t id) {
    return is_status(e, id) && (e.payload["status"] == "Error" || e.payload["status"] == "Disconnected");
  }
  std::uint8_t start_pane() {
    const auto id = ok("open_pane")["pane_ids"].back().get<std::uint8_t>();
    ok("init_pty", {{"paneId", id}, {"cols", 80}, {"rows", 24}, {"host", "tiny"}, {"shellType", "ssh"}});
    return id;
  }
  // Types a command line whose output only the shell's arithmetic can make, and waits for it.
  bool echoes(std::uint8_t id, const std::string& word) {
    ok("pty_write", {{"paneId", id}, {"data", "echo " + word + "-$((6*7))\r"}});
    return page_.wait_output(id, word + "-42", 20s);
  }

  // Stops the server and expects the pane's connection to end by keep-alive: interval x (count + 1)
  // after the last answer, with a generous margin for a loaded machine.
  void expect_keepalive_end(TinysshServer& server, std::uint8_t id) {
    server.stop_answering();
    const auto bound = std::chrono::seconds(kInterval * (kCountMax + 1)) + 15s;
    const auto end = page_.wait_event([&](const BridgeEvent& e) { return ended(e, id); }, bound);
    ASSERT_TRUE(end) << page_.pty_output(id) << app_.stderr_text();
    EXPECT_NE(app_.stderr_text().find("Keepalive timeout"), std::string::npos) << app_.stderr_text();
  }

  ServedApp app_;
  BridgeClient page_;
};

TEST_F(BuiltinKeepAlive, AnIdleShellStaysConnectedAfterItsRemoteForwardWentUnanswered) {
  BQ_SKIP_UNLESS_TINYSSHD();
  TinysshServer server;
  write_config(server, fmt::format("  RemoteForward 127.0.0.1:{} localhost:22\n", free_loopback_port()));
  const auto id = start_pane();
  const auto connected = page_.wait_event([&](const BridgeEvent& e) {
    return ended(e, id) || (is_status(e, id) && e.payload["status"] == "Connected");
  }, 60s);
  ASSERT_TRUE(connected) << page_.pty_output(id) << app_.stderr_text();
  ASSERT_EQ(connected->payload["status"], "Connected") << page_.pty_output(id) << app_.stderr_text();
  EXPECT_NE(page_.pty_output(id).find("the server did not answer within 10 s"), std::string::npos) << page_.pty_output(id);
  ASSERT_TRUE(echoes(id, "first")) << page_.pty_output(id) << app_.stderr_text();

  // Idle for 25 s, far past interval x (count + 1): the pane must report nothing in that time.
  const auto left = page_.wait_event([&](const BridgeEvent& e) { return ended(e, id); }, 25s);
  EXPECT_FALSE(left) << left->payload.dump() << page_.pty_output(id) << app_.stderr_text();
  EXPECT_EQ(app_.stderr_text().find("Keepalive timeout"), std::string::npos) << app_.stderr_text();
  EXPECT_TRUE(echoes(id, "after-idle")) << page_.pty_output(id) << app_.stderr_text();

  // The keep-alives were real: once the server stops answering them, the connection ends by them.
  expect_keepalive_end(server, id);
}

TEST_F(BuiltinKeepAlive, AServerThatStopsAnsweringEndsTheConnectionByKeepAlive) {
  BQ_SKIP_UNLESS_TINYSSHD();
  TinysshServer server;
  write_config(server, "");
  const auto id = start_pane();
  ASSERT_TRUE(page_.wait_event([&](const BridgeEvent& e) { return is_status(e, id) && e.payload["status"] == "Connected"; },
                               30s))
      << page_.pty_output(id) << app_.stderr_text();
  ASSERT_TRUE(echoes(id, "before")) << page_.pty_output(id) << app_.stderr_text();
  // Idle past interval x (count + 1): the keep-alives are answered, and the pane stays.
  const auto left = page_.wait_event([&](const BridgeEvent& e) { return ended(e, id); },
                                     std::chrono::seconds(kInterval * (kCountMax + 2)));
  EXPECT_FALSE(left) << left->payload.dump() << page_.pty_output(id) << app_.stderr_text();
  EXPECT_TRUE(echoes(id, "after-idle")) << page_.pty_output(id) << app_.stderr_text();

  expect_keepalive_end(server, id);
}

}  // namespace
}  // namespace bq::test
