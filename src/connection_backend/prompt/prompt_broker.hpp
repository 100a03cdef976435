#pragma once
// Pending host-key and credential prompts of built-in SSH connections. A connection registers a prompt,
// tells the page, and waits; the page's answer command hands the answer over through the broker.
//
// Ids come from one counter (first 1) for both kinds. An entry lives until its answer arrives. When its
// connection ends first, the connection withdraws it: the waiter (if still there) wakes as if the prompt
// were lost, and the entry stays as a marker so that the late answer is told the connection has ended.
#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "connection_backend/prompt/one_shot.hpp"
#include "connection_backend/prompt/records.hpp"
#include "connection_backend/vocabulary/api.hpp"

namespace bq::connection_backend {

class PromptBroker {
public:
  // The next request id; host-key prompts take theirs here before they register.
  std::uint64_t take_request_id() { return next_request_id_.fetch_add(1); }

  // A new credential prompt of connection `session_id`: its id and the end the connection waits on.
  std::pair<std::uint64_t, OneShotReceiver<AuthResponse>> register_auth_prompt(std::uint64_t session_id);
  // A new host-key prompt under an id from take_request_id().
  OneShotReceiver<bool> register_host_key_prompt(std::uint64_t request_id, std::uint64_t session_id);

  // The page's answers. The secret of an answer that reaches nobody is wiped.
  [[nodiscard]] std::expected<void, SshError> respond_auth(AuthResponse response);
  [[nodiscard]] std::expected<void, SshError> respond_host_key(const HostKeyResponse& response);

  // Withdraw one prompt, or every prompt of one connection (it ended or its pane closed).
  void withdraw_prompt(std::uint64_t request_id);
  void withdraw_session(std::uint64_t session_id);

private:
  template <class T>
  struct Pending {
    std::uint64_t session_id = 0;
    std::optional<OneShotSender<T>> sender;  // empty: withdrawn, the connection has ended
  };

  std::atomic<std::uint64_t> next_request_id_{1};
  std::mutex auth_mutex_;  // guards auth_prompts_ only
  std::map<std::uint64_t, Pending<AuthResponse>> auth_prompts_;
  std::mutex host_key_mutex_;  // guards host_key_prompts_ only; never held with auth_mutex_
  std::map<std::uint64_t, Pending<bool>> host_key_prompts_;
};

}  // namespace bq::connection_backend
