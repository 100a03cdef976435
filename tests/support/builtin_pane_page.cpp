/*
 * Drives built-in SSH panes in a served app through a bridge client and judges them by the
 * pane-status events the client collected. write_config comes before start_pane, since it defines
 * the host "peer" that the pane names. The status helpers reread the client's full event list, so
 * they also see what happened before they were called.
 */
#include "support/builtin_pane_page.hpp"

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

namespace bq::test {

BuiltinPanePage::BuiltinPanePage() : app_({.env = {{"SSH_AUTH_SOCK", ""}}}), page_(app_.port(), app_.token()) {
  set_settings({{"terminal_backend", "builtin"}});
}

void BuiltinPanePage::write_config(const PeerServer& server, const std::string& extra) {
  const auto ssh = app_.home() / ".ssh";
  std::filesystem::create_directories(ssh);
  std::ofstream(ssh / "known_hosts") << server.known_hosts_lines();
  // Both files are replaced on each call. `extra` follows the last line of the block, so its lines
  // belong to "Host peer" unless they open another one.
  std::ofstream(ssh / "config") << fmt::format(
      "Host peer\n  HostName 127.0.0.1\n  Port {}\n  User {}\n  IdentityFile {}\n  IdentitiesOnly yes\n{}", server.port(),
      server.user(), server.client_key().string(), extra);
}

bool BuiltinPanePage::is_status(const BridgeEvent& e, std::uint8_t id) {
  return e.name == "pane-status" && e.payload["pane_id"] == id;
}

bool BuiltinPanePage::is_end(const BridgeEvent& e, std::uint8_t id) {
  return is_status(e, id) && (e.payload["status"] == "Error" || e.payload["status"] == "Disconnected");
}

std::vector<std::string> BuiltinPanePage::statuses(std::uint8_t id) {
  std::vector<std::string> out;
  for (const auto& e : page_.events()) {
    if (is_status(e, id)) out.push_back(e.payload["status"].get<std::string>());
  }
  return out;
}

std::uint8_t BuiltinPanePage::start_pane() {
  // Takes the last id in the answer as the pane just opened.
  const auto id = ok("open_pane")["pane_ids"].back().get<std::uint8_t>();
  ok("init_pty", {{"paneId", id}, {"cols", 80}, {"rows", 24}, {"host", "peer"}, {"shellType", "ssh"}});
  return id;
}

std::optional<BridgeEvent> BuiltinPanePage::wait_end(std::uint8_t id, std::chrono::milliseconds within) {
  return page_.wait_event([&](const BridgeEvent& e) { return is_end(e, id); }, within);
}

std::pair<std::uint8_t, bool> BuiltinPanePage::run_pane(std::chrono::milliseconds within) {
  const auto id = start_pane();
  return {id, wait_end(id, within).has_value()};
}

}  // namespace bq::test
