#pragma once
// A login that the server ends (sshd's "Too many authentication failures", a server that closes the
// connection) ends our side at once, with the server's own words.
//
// libssh 0.10 has a blocking request that meets the server's disconnect close the socket and then go
// on waiting, on no socket at all, for the whole of the session's timeout. So during a login its waits
// are kept short and each request is made again (libssh resumes it, nothing is sent twice) for as long
// as the connection lives; outside a login the timeout stays out of the way, since our own deadlines
// and the caller's stop bound every wait.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <libssh/libssh.h>

#include "connection_backend/vocabulary/api.hpp"

namespace bq::connection_backend {

inline constexpr long kLibsshTimeoutOutOfTheWaySeconds = 20L * 24 * 3600;
inline constexpr std::chrono::milliseconds kLoginWait{250};

// Worker thread only: the session's waits, short during a login and out of the way otherwise.
void use_login_waits(ssh_session session, bool login);

// Worker thread only: one libssh login request (ssh_userauth_*), made again while it only waited and the
// connection lives. Its answer, or SSH_AUTH_ERROR / SSH_AUTH_AGAIN once the connection is gone.
template <class Request>
int answered(ssh_session session, Request request) {
  int rc = request();
  while (rc == SSH_AUTH_AGAIN && ssh_is_connected(session)) rc = request();
  return rc;
}

// How the server ended a connection: its reason, when it gave one.
struct LoginEnd {
  std::optional<std::string> words;
};
// Worker thread only: nothing while the connection lives; else how the server ended it.
[[nodiscard]] std::optional<LoginEnd> server_ended_login(ssh_session session);
// {authentication, "The server ended the login: <its words>"}, or "The server closed the connection
// during authentication" when it said nothing.
[[nodiscard]] SshError login_end_error(const LoginEnd& end);

// The server's words in libssh's error text of a disconnect ("Received SSH_MSG_DISCONNECT: 2:Too many
// authentication failures"); nothing when the text is not one, or the server gave no reason.
[[nodiscard]] std::optional<std::string> disconnect_words(std::string_view libssh_error);

}  // namespace bq::connection_backend
