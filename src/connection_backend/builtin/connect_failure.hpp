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

}  // namespace bq::connection_backend
