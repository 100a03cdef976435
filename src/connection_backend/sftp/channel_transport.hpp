#pragma once
// SFTP bytes over a channel of the program's own SSH connection. The connection's worker relays the
// channel to a socket (nothing here touches the libssh session); this reads and writes that socket
// and keeps the connection open for as long as the channel is used. Closing the socket closes the
// channel, which ends its `sftp-server`.
#include <expected>
#include <memory>
#include <string>

#include "connection_backend/builtin/api.hpp"
#include "connection_backend/sftp/byte_transport.hpp"

namespace bq::sftp {

[[nodiscard]] std::expected<std::unique_ptr<ByteTransport>, std::string> channel_transport(
    connection_backend::ChannelStream stream, std::shared_ptr<connection_backend::BuiltinConnection> connection);

}  // namespace bq::sftp
