#pragma once
// OpenSSH's own client run against a test server, to compare a built-in pane with: `ssh -tt` with no
// config file, no agent, the server's client key and known_hosts, and `options` (more -o values).
// With `local_tty`, plain `ssh` (RequestTTY auto) on a pseudo-terminal of its own, as a user runs it:
// its standard error then comes out with the standard output.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/spawn.hpp"
#include "support/peer_server.hpp"

namespace bq::test {

struct OpensshRun {
  std::vector<std::string> options;        // "ServerAliveInterval=1", …
  std::optional<std::string> stdin_text;   // else /dev/null
  std::chrono::milliseconds time_limit{30000};
  bool local_tty = false;
};

[[nodiscard]] std::expected<platform::RunResult, std::string> run_openssh_beside(const PeerServer& server,
                                                                               const OpensshRun& run = {});

}  // namespace bq::test
