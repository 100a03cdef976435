#pragma once
// A served brisquel whose page opens built-in SSH panes on "Host peer", a test server, and what the
// page saw of them: statuses, output, ends. No agent; the terminal backend is the built-in one.
//
//   class MyTest : public ::testing::Test, protected bq::test::BuiltinPanePage {};
//   write_config(server, "  ServerAliveInterval 1\n");
//   const auto [id, ended] = run_pane(30s);
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/bridge_client.hpp"
#include "support/page_calls.hpp"
#include "support/peer_server.hpp"
#include "support/served_app.hpp"

namespace bq::test {

class BuiltinPanePage {
protected:
  BuiltinPanePage();

  Json ok(const std::string& cmd, const Json& args = Json::object()) { return call_ok(page_, cmd, args); }
  void set_settings(const Json& changes) { change_settings(page_, changes); }
  // ~/.ssh/config with "Host peer" for the server, and `extra` (more lines of that host).
  void write_config(const PeerServer& server, const std::string& extra = "");
  static bool is_status(const BridgeEvent& e, std::uint8_t id);
  // The pane's session has ended: Error or Disconnected.
  static bool is_end(const BridgeEvent& e, std::uint8_t id);
  std::vector<std::string> statuses(std::uint8_t id);
  // A new pane on "peer", started.
  std::uint8_t start_pane();
  // Its end, when it came within `within` (ends seen earlier count too).
  std::optional<BridgeEvent> wait_end(std::uint8_t id, std::chrono::milliseconds within);
  // A new pane on "peer", and whether it ended within `within`.
  std::pair<std::uint8_t, bool> run_pane(std::chrono::milliseconds within);

  ServedApp app_;
  BridgeClient page_;
};

}  // namespace bq::test
