#pragma once
// A tinysshd for tests (Debian packages tinysshd and ucspi-tcp): tcpserver on 127.0.0.1 and a free
// port starts one tinysshd per connection, with host keys made for it in a scratch directory and
// its log (-vv) in the server log. tinysshd answers no global request (a tcpip-forward gets
// SSH_MSG_UNIMPLEMENTED), which makes it the server that never grants a forward.
//
// tinysshd takes ~/.ssh/authorized_keys only when no directory above it is writable by others, so
// the login user's home (seen through nss_wrapper, like the Dropbear fixture's) lives under the
// build tree, never under the shared temporary directory.
//
//   BQ_SKIP_UNLESS_TINYSSHD();
//   bq::test::TinysshServer server;
//   ... connect to 127.0.0.1:server.port() as server.user() with server.client_key() ...
//   server.stop_answering();   // SIGSTOP to the server and its sessions
#include <filesystem>
#include <optional>
#include <string>

#include "support/peer_server.hpp"

namespace bq::test {

struct TinysshOptions {
  bool sftp = false;  // OpenSSH's sftp-server as the "sftp" subsystem
};

class TinysshServer final : public PeerServer {
public:
  // Why the server cannot run here (no tinysshd, tcpserver or nss_wrapper, or no private place for
  // its home), or nothing.
  static std::optional<std::string> unavailable();

  explicit TinysshServer(TinysshOptions options = {});  // throws std::runtime_error with the log
  ~TinysshServer() override;

  // The login user's home as the server sees it.
  std::filesystem::path home() const { return home_root_ / "home"; }

private:
  std::filesystem::path home_root_;  // removed with the server
};

}  // namespace bq::test

// Skips the current test, printing why, when tinysshd cannot run here.
#define BQ_SKIP_UNLESS_TINYSSHD()                                                   \
  do {                                                                              \
    if (auto why = ::bq::test::TinysshServer::unavailable()) GTEST_SKIP() << *why; \
  } while (0)
