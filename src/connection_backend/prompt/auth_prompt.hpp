#pragma once
// Asking the user for one secret on behalf of a built-in SSH connection: a password, a key's pass
// phrase or one keyboard-interactive answer.
#include <expected>
#include <stop_token>

#include "connection_backend/prompt/prompt_broker.hpp"
#include "connection_backend/prompt/records.hpp"
#include "connection_backend/vocabulary/api.hpp"

namespace bq::bridge {
struct EventSink;
}

namespace bq::connection_backend {

// Registers the prompt (its request_id is filled in here), emits `builtin-auth-prompt` and waits with no
// time limit for the answer. An empty answer is a secret, not a cancel. Stopping `stop` withdraws the
// prompt and ends the wait as an interrupted one.
[[nodiscard]] std::expected<Secret, SshError> request_builtin_auth_prompt(bridge::EventSink& events,
                                                                          PromptBroker& broker,
                                                                          BuiltinAuthPrompt prompt,
                                                                          std::stop_token stop);

}  // namespace bq::connection_backend
