/*
 * Guards the session's path from Connecting through Authenticating, Connected and Disconnecting to
 * Disconnected: move_to() asks one table and either stores the new state or returns an Internal
 * error naming both.
 */
#include "connection_backend/terminal/ssh_session_state.hpp"
#include "base/messages.hpp"

#include <array>

#include <fmt/format.h>

namespace bq::connection_backend {

namespace {

// In the order of the SshSessionState enumerators, since display_name() indexes by value; a new
// state needs its name at the same place.
constexpr std::array<std::string_view, 7> kNames{"Connecting",    "VerifyingHostKey", "Authenticating", "Connected",
                                                 "Disconnecting", "Disconnected",     "Failed"};

bool allowed(SshSessionState from, SshSessionState to) {
  using S = SshSessionState;
  // Chosen by the target state. The last three accept a move to themselves, so repeating one is no
  // error, while a second move to Authenticating is.
  switch (to) {
    case S::Authenticating: return from == S::Connecting;
    case S::Connected: return from == S::Authenticating || from == S::Connected;
    case S::Disconnecting: return from == S::Connected || from == S::Disconnecting;
    case S::Disconnected: return from == S::Disconnecting || from == S::Disconnected;
    default: return false;  // Connecting is only the start; VerifyingHostKey and Failed are never entered
  }
}

}  // namespace

std::string_view display_name(SshSessionState state) { return kNames.at(static_cast<std::size_t>(state)); }

std::expected<void, SshError> SessionStateHolder::move_to(SshSessionState to) {
  if (!allowed(state_, to)) {
    return std::unexpected(SshError::make(
        SshErrorKind::Internal, base::text(base::Msg::BadSessionTransition, display_name(state_), display_name(to))));
  }
  state_ = to;
  return {};
}

}  // namespace bq::connection_backend
