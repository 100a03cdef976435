#pragma once
// Logging in on one hop after its host key was accepted: the user's agent, the key files (one
// pass-phrase prompt each), up to three passwords, then keyboard-interactive, each under the hop's
// gates, stopping at the first success. Secrets are asked through the prompt broker and wiped after use.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>

#include "connection_backend/builtin/hop_worker.hpp"
#include "connection_backend/prompt/api.hpp"
#include "connection_backend/ssh_config/api.hpp"
#include "connection_backend/vocabulary/api.hpp"

namespace bq::bridge {
struct EventSink;
}

namespace bq::connection_backend {

struct AuthMethodGate {
  bool publickey = false;
  bool password = false;
  bool keyboard_interactive = false;
};
// PubkeyAuthentication etc. on and the method named in PreferredAuthentications (ASCII case folded,
// exact length); the list's order does not matter.
AuthMethodGate auth_method_gate(const ResolvedSshHost& hop);

struct AuthRequest {
  bridge::EventSink& events;
  PromptBroker& broker;
  const ResolvedSshHost& hop;
  HopWorker& worker;
  std::uint64_t session_id = 0;
  std::uint8_t pane_id = 0;
  bool skip_local_agent = false;
  // The hop's changed host key was accepted under StrictHostKeyChecking no: public keys only.
  bool public_key_only = false;
  std::stop_token stop;  // the pane closed: prompts are withdrawn and the attempt ends
  // The hop's ConnectTimeout: it bounds the server's part of the login as it bounds the connect and
  // the handshake; the time the user takes to answer a prompt is not counted.
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

// A keyboard-interactive round is answered only when the server asks at most this many questions,
// and no text of it (name, instruction, question) is longer than kMaxKbdintText bytes.
inline constexpr int kMaxKbdintQuestions = 100;
inline constexpr std::size_t kMaxKbdintText = 64 * 1024;

[[nodiscard]] std::expected<void, SshError> builtin_authenticate(const AuthRequest& request);

}  // namespace bq::connection_backend
