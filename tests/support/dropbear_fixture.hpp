#pragma once
// A Dropbear SSH server for tests (Debian package dropbear-bin): on 127.0.0.1 and a free port, with
// its own host keys, in the foreground with its log in a scratch directory. Logins are of the current
// user, whose home (with ~/.ssh/authorized_keys) and password the server sees through nss_wrapper: a
// passwd file of the fixture's own, so neither the real home nor a real password is touched.
//
//   BQ_SKIP_UNLESS_DROPBEAR();
//   bq::test::DropbearServer server;                      // options: password, two-factor, ...
//   ... connect to 127.0.0.1:server.port() as server.user() with server.client_key() ...
#include <optional>
#include <string>
#include <vector>

#include "support/peer_server.hpp"

namespace bq::test {

struct DropbearOptions {
  bool password = true;     // password logins (with password()); -s when false
  bool two_factor = false;  // -t: a public key and then the password, both required
  bool forwarding = true;   // -j -k when false: local and remote forwarding refused
  std::vector<std::string> host_key_types{"ed25519"};  // "ed25519", "ecdsa", "rsa"
};

class DropbearServer final : public PeerServer {
public:
  // Why the server cannot run here (no dropbear, dropbearkey or nss_wrapper), or nothing.
  static std::optional<std::string> unavailable();
  static std::string password() { return "bq-Dropbear-pass-3"; }

  explicit DropbearServer(DropbearOptions options = {});  // throws std::runtime_error with the log
  // The login user's home as the server sees it.
  std::filesystem::path home() const { return dir() / "home"; }
};

}  // namespace bq::test

// Skips the current test, printing why, when Dropbear cannot run here.
#define BQ_SKIP_UNLESS_DROPBEAR()                                                   \
  do {                                                                              \
    if (auto why = ::bq::test::DropbearServer::unavailable()) GTEST_SKIP() << *why; \
  } while (0)
