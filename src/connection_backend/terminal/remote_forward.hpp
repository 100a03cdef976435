#pragma once
// RemoteForward: the server listens, and each connection it takes comes back to us as a forwarded-tcpip
// open, matched against the session's table and relayed to the entry's target on this machine. The
// target is connected beside the hop's worker, within a time limit, so the terminal never waits for it;
// the open is confirmed once the connection stands, and refused when nothing matches or it fails.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "connection_backend/builtin/api.hpp"
#include "connection_backend/vocabulary/api.hpp"
#include "lib/owned_threads.hpp"
#include "platform/unique_fd.hpp"

namespace bq::connection_backend {

struct BuiltinTerminalTask;

struct RemoteForwardTarget {
  std::string host;
  std::uint16_t port = 0;
};

// The target of the first entry for `port` whose bind address is `address` exactly, the IPv4
// wildcard or the loopback host name; none when no entry matches.
std::optional<RemoteForwardTarget> find_remote_forward_target(ConnectionShared& shared, std::string_view address,
                                                              std::uint16_t port);

// The server's opens handled from now on, then every RemoteForward of the host requested in order.
// One the server refuses or leaves unanswered is a warning line in the pane, or, under
// ExitOnForwardFailure, fails the set-up with that line. A port the server chose is shown in the pane.
[[nodiscard]] std::expected<void, SshError> start_remote_forwards(BuiltinTerminalTask& task,
                                                                  BuiltinConnection& connection);

// Relays a confirmed open's stream and the connection to its target, on a thread that `threads` owns.
void relay_remote_forward(lib::OwnedThreads& threads, platform::UniqueFd stream, platform::UniqueFd target);

}  // namespace bq::connection_backend
