#include "connection_backend/builtin/server_ended_login.hpp"

#include <string>

#include "base/messages.hpp"
#include "base/one_line.hpp"

namespace bq::connection_backend {

void use_login_waits(ssh_session session, bool login) {
  const long seconds = login ? 0 : kLibsshTimeoutOutOfTheWaySeconds;
  const long usec = login ? static_cast<long>(std::chrono::microseconds(kLoginWait).count()) : 0;
  ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &seconds);
  ssh_options_set(session, SSH_OPTIONS_TIMEOUT_USEC, &usec);
}

std::optional<std::string> disconnect_words(std::string_view libssh_error) {
  constexpr std::string_view kLead = "Received SSH_MSG_DISCONNECT: ";
  const auto lead = libssh_error.find(kLead);
  if (lead == std::string_view::npos) return std::nullopt;
  auto words = libssh_error.substr(lead + kLead.size());
  // The reason code, then a colon.
  const auto colon = words.find(':');
  if (colon != std::string_view::npos) words.remove_prefix(colon + 1);
  while (!words.empty() && (words.front() == ' ')) words.remove_prefix(1);
  while (!words.empty() && (words.back() == ' ' || words.back() == '\n' || words.back() == '\r')) words.remove_suffix(1);
  if (words.empty() || words == "no error") return std::nullopt;
  // A server's reason is its own text: shown as words, never as terminal controls, and not at any length.
  return base::shown_words(words);
}

std::optional<LoginEnd> server_ended_login(ssh_session session) {
  if (ssh_is_connected(session)) return std::nullopt;
  const char* error = ssh_get_error(session);
  return LoginEnd{disconnect_words(error != nullptr ? error : "")};
}

SshError login_end_error(const LoginEnd& end) {
  if (end.words) return SshError::make(SshErrorKind::Authentication, base::text(base::Msg::LoginEndedByServer, *end.words));
  return SshError::make(SshErrorKind::Authentication, base::text(base::Msg::LoginClosedByServer));
}

}  // namespace bq::connection_backend
