#pragma once
// An asyncssh SSH server for tests (tests/support/asyncssh_server.py run by Debian's python3, which
// has the python3-asyncssh package): on 127.0.0.1 and a port the system chose, with its own host keys
// and authorized_keys in a scratch directory, logins of the current user only.
//
//   if (auto why = bq::test::AsyncsshServer::unavailable()) GTEST_SKIP() << *why;
//   bq::test::AsyncsshServer server({.password = "pw"});
//   ... connect to 127.0.0.1:server.port() as server.user() with server.client_key() ...
//   server.log_text();  // "auth ..." lines and asyncssh's debug lines ("Verifying request with rsa-sha2-512 key")
#include <optional>
#include <string>
#include <vector>

#include "support/peer_server.hpp"

namespace bq::test {

struct KbdintQuestion {
  std::string question;
  bool echo = false;
  std::string answer;  // the answer the server expects
};

struct AsyncsshOptions {
  bool publickey = true;                // the public-key method, with authorized_keys
  std::optional<std::string> password;  // the password method, with this password
  // The keyboard-interactive method when not empty: each round's questions, all to be answered right.
  std::vector<std::vector<KbdintQuestion>> kbdint_rounds;
  bool forwarding = false;  // direct-tcpip channels and tcpip-forward requests accepted
  std::vector<std::string> host_key_types{"ed25519"};  // "ed25519", "ecdsa", "rsa"
  // Every session channel is closed, in place of an answer, at this step: "open" (at once), "agent",
  // "pty", "shell", "exec" or "subsystem" (its request). The log says "session closed at STEP".
  std::optional<std::string> close_session;
  bool freeze_at_pty = false;  // the server stops (SIGSTOP) when a pty is requested, before it answers
  // Keep-alives (keepalive@openssh.com, the auth-agent@openssh.com open) get no answer at all; each
  // logs "keepalive ignored".
  bool ignore_keepalives = false;
  // The shell writes lines "line I", one every chatter_period, until this many keep-alives went
  // unanswered, logs "chatter done", and then says nothing more with the connection left open (0:
  // silent from the start).
  std::optional<int> chatter;
  double chatter_period = 1.5;
  // The server disconnects (reason 2) with this text at disconnect_at: "pty" (in place of the pty
  // request's answer), "forward" (in place of a tcpip-forward request's answer) or "shell" (after the
  // shell started and wrote "ready"). Logs "disconnected at STEP".
  std::optional<std::string> disconnect_text;
  std::string disconnect_at = "shell";
  bool refuse_pty = false;  // every pty request fails; the shell runs without one
};

class AsyncsshServer final : public PeerServer {
public:
  // Why the server cannot run here (no python3 with asyncssh), or nothing.
  static std::optional<std::string> unavailable();

  explicit AsyncsshServer(AsyncsshOptions options = {});  // throws std::runtime_error with the log
};

}  // namespace bq::test

// Skips the current test, printing why, when the asyncssh server cannot run here.
#define BQ_SKIP_UNLESS_ASYNCSSH()                                                  \
  do {                                                                             \
    if (auto why = ::bq::test::AsyncsshServer::unavailable()) GTEST_SKIP() << *why; \
  } while (0)
