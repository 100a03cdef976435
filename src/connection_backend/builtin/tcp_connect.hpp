#pragma once
// The first hop's TCP connection: the name resolved, each address tried in turn, until a deadline or
// until the caller stops.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/unique_fd.hpp"

namespace bq::connection_backend {

// Why no connection was made: the causes a user can act on have their own word.
enum class TcpConnectEnd { Failed, TimedOut, Stopped, Refused, NameNotFound, Unreachable };

struct TcpConnectError {
  TcpConnectEnd end = TcpConnectEnd::Failed;
  std::string text;  // for NameNotFound the resolver's reason alone: the message names the host
};

// A connected, blocking socket with TCP_NODELAY set.
[[nodiscard]] std::expected<platform::UniqueFd, TcpConnectError> tcp_connect(
    const std::string& host, std::uint16_t port, std::stop_token stop,
    std::optional<std::chrono::steady_clock::time_point> deadline);

}  // namespace bq::connection_backend
