#pragma once
// Which account owns a TCP socket on this machine, found by its addresses. A listener on loopback can
// be reached by every local account; the kernel knows which one created each socket, so the listener
// can tell its own account's connections from the others'.
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>

namespace bq::platform {

// An IPv4 address and port, both in host order.
struct Ipv4Endpoint {
  std::uint32_t address = 0;
  std::uint16_t port = 0;
};

enum class SocketOwnerError {
  gone,         // no live socket has those addresses: its end closed, or there never was one
  unavailable,  // this way of asking does not answer here
};

// The uid of the TCP socket whose own address is `own` and whose remote address is `remote` (for the
// other end of a connection we accepted, `own` is the address it came from and `remote` the one it
// reached; for a listener, `remote` is all zeros). Two ways to ask, for systems that lack one:
//
// The kernel's socket-diagnostics lookup of that one socket: the same cost however many sockets the
// machine holds. Where the lookup itself is missing it also says `gone`, so find a socket known to
// exist (the listener) first to learn whether it answers.
[[nodiscard]] std::expected<uid_t, SocketOwnerError> tcp_socket_owner_by_lookup(Ipv4Endpoint own, Ipv4Endpoint remote);
// The text tables `tcp` and `tcp6` under `dir`, read line by line (an IPv6 socket that connected to an
// IPv4 address is listed in `tcp6` under the mapped address).
[[nodiscard]] std::expected<uid_t, SocketOwnerError> tcp_socket_owner_from_tables(
    Ipv4Endpoint own, Ipv4Endpoint remote, const std::filesystem::path& dir = "/proc/net");

}  // namespace bq::platform
