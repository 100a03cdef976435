#pragma once
// The one way the built-in client reaches a host: its jump hosts one after another (the first over
// TCP, each later one through a direct-tcpip channel of the one before), each hop's host key checked
// and its user authenticated, and the last hop's connection handed back holding the whole chain.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string_view>
#include <vector>

#include "connection_backend/builtin/builtin_connection.hpp"
#include "connection_backend/prompt/api.hpp"
#include "connection_backend/ssh_config/api.hpp"
#include "connection_backend/vocabulary/api.hpp"

namespace bq::bridge {
struct EventSink;
}

namespace bq::connection_backend {

// The jump hosts in order, then the target without its jump list.
using SshRoute = std::vector<ResolvedSshHost>;
SshRoute ssh_route(const ResolvedSshHost& target);

// "SSH経路 k/n (alias) の{stage}に失敗しました", the inner kind, the inner message (and detail) as detail.
SshError route_stage_error(std::size_t hop_number, std::size_t hop_count, const ResolvedSshHost& hop,
                           std::string_view stage, const SshError& inner);

struct RouteRequest {
  std::filesystem::path default_known_hosts;  // ~/.ssh/known_hosts
  bridge::EventSink& events;
  PromptBroker& broker;
  const ResolvedSshHost& target;
  std::uint64_t session_id = 0;  // from next_builtin_session_id()
  bool skip_local_agent = false;  // agent_backend is builtin
  std::uint8_t pane_id = 0;
  // Stopping ends the attempt at once wherever it waits: prompts are withdrawn, every hop closed.
  std::stop_token stop;
  // One line for the user beside the login of any hop (a key file passed over); may be empty.
  std::function<void(std::string_view)> notice;
};

[[nodiscard]] std::expected<std::unique_ptr<BuiltinConnection>, SshError> builtin_connect_route(
    const RouteRequest& request);

}  // namespace bq::connection_backend
