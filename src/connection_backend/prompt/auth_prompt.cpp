/*
 * Blocks a connection until the user answers one credential prompt. The prompt is registered with
 * the broker, sent to the page under the id it got there, and answered through the broker's
 * channel.
 */
#include "connection_backend/prompt/auth_prompt.hpp"

#include <exception>

#include "bridge/sinks.hpp"
#include "json/api.hpp"
#include "base/messages.hpp"

namespace bq::connection_backend {

std::expected<Secret, SshError> request_builtin_auth_prompt(bridge::EventSink& events, PromptBroker& broker,
                                                            BuiltinAuthPrompt prompt, std::stop_token stop) {
  // Registered before the event goes out, since the page may answer at once and the broker refuses
  // an id it does not hold.
  auto [id, receiver] = broker.register_auth_prompt(prompt.session_id);
  prompt.request_id = id;
  try {
    events.emit("builtin-auth-prompt", json::to_json(prompt));
  } catch (const std::exception& e) {
    // No dialog is showing, so no answer can come: take the entry back.
    broker.withdraw_prompt(id);
    return std::unexpected(SshError::make(SshErrorKind::Internal, base::text(base::Msg::AuthPromptFailed), e.what()));
  }
  auto [answer, end] = receiver.wait(stop);
  if (!answer) {
    // After Lost the sender is already gone; only a stop leaves a live one in the broker.
    if (end == WaitEnd::Stopped) broker.withdraw_prompt(id);
    return std::unexpected(SshError::make(SshErrorKind::AuthenticationCancelled, base::text(base::Msg::AuthInterrupted)));
  }
  // An answer without a secret is the user's cancel.
  if (!answer->secret) return std::unexpected(SshError::make(SshErrorKind::AuthenticationCancelled, base::text(base::Msg::AuthCancelled)));
  return Secret(std::exchange(*answer->secret, {}));
}

}  // namespace bq::connection_backend
