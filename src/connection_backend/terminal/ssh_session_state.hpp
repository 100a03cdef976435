#pragma once
// Where a built-in terminal session stands. It only moves forward; a move the table does not allow is
// an internal error of the session, never a silent jump.
#include <expected>
#include <string_view>

#include "connection_backend/vocabulary/api.hpp"

namespace bq::connection_backend {

enum class SshSessionState { Connecting, VerifyingHostKey, Authenticating, Connected, Disconnecting, Disconnected, Failed };

std::string_view display_name(SshSessionState state);

class SessionStateHolder {
public:
  SshSessionState get() const { return state_; }
  // Moves to `to` when the table allows it from the present state; else the error, and no move.
  [[nodiscard]] std::expected<void, SshError> move_to(SshSessionState to);

private:
  SshSessionState state_ = SshSessionState::Connecting;
};

}  // namespace bq::connection_backend
