#pragma once
// Why a hop's transport or handshake failed, worded so that the user can act on it: the connection
// refused, the name not found, the address out of reach, no algorithm both sides speak.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "connection_backend/builtin/tcp_connect.hpp"
#include "connection_backend/vocabulary/api.hpp"

namespace bq::connection_backend {

// The error of a TCP connect that ended for a reason other than the caller's stop.
SshError tcp_connect_failure(const TcpConnectError& error, std::string_view host, std::uint16_t port);

// What the client library's handshake failure says, when it says no algorithm of one kind is common:
// the kind and both sides' lists.
struct AlgorithmMismatch {
  std::string kind;
  std::string server;
  std::string client;
};
std::optional<AlgorithmMismatch> algorithm_mismatch(std::string_view library_error);

// A handshake failure of the client library: an algorithm mismatch names both lists; anything else
// is the library's text under the generic message.
SshError handshake_failure(std::string_view library_error);

// A jump host's refusal to open the channel to the next hop, as the client library words it
// ("Channel opening failure: channel 43 error (1) open failed"): which hop refused and why, by the
// reason code's meaning and the server's own text, without the library's channel numbers. Any other
// failure is the library's text under the generic message.
SshError direct_tcpip_failure(std::string_view jump_host, std::string_view library_error);

}  // namespace bq::connection_backend
