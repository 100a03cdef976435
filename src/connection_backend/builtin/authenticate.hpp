#pragma once
// Logging in on one hop after its host key was accepted, by the methods the server allows, in the
// order of PreferredAuthentications, each under the hop's gates, until the server accepts: public keys
// (the user's agent, then the key files, one pass-phrase prompt each), keyboard-interactive, up to three
// passwords; a partial success goes on with what the server asks for next. A login that fails says
// what was tried and what the server allows. Secrets are asked through the prompt broker and wiped
// after use.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>

#include "connection_backend/builtin/auth_methods.hpp"
#include "connection_backend/builtin/hop_worker.hpp"
#include "connection_backend/builtin/kbdint_round.hpp"
#include "connection_backend/prompt/api.hpp"
#include "connection_backend/ssh_config/api.hpp"
#include "connection_backend/vocabulary/api.hpp"

namespace bq::bridge {
struct EventSink;
}

namespace bq::connection_backend {

struct AuthRequest {
  bridge::EventSink& events;
  PromptBroker& broker;
  const ResolvedSshHost& hop;
  HopWorker& worker;
  std::uint64_t session_id = 0;
  std::uint8_t pane_id = 0;
  // Whose login this is, for the prompts: the connection's alias, and whether this hop is a jump host
  // on the way to it (the prompt then names the hop too).
  std::string target_alias;
  bool jump_host = false;
  bool skip_local_agent = false;
  // The hop's changed host key was accepted under StrictHostKeyChecking no: public keys only.
  bool public_key_only = false;
  std::stop_token stop;  // the pane closed: prompts are withdrawn and the attempt ends
  // The hop's ConnectTimeout: it bounds the server's part of the login as it bounds the connect and
  // the handshake; the time the user takes to answer a prompt is not counted.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // Shows the user one line beside the login (a terminal pane writes it on its screen): a key file
  // passed over, and why. Empty: the line goes to the diagnostics and the final error only.
  std::function<void(std::string_view)> notice;
};

[[nodiscard]] std::expected<void, SshError> builtin_authenticate(const AuthRequest& request);

}  // namespace bq::connection_backend
