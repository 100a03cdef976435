#pragma once
// Stops whatever the pane is transferring, by its pane id alone, in a fixed order: the pane's cancel
// flags (built-in and external SFTP transfers stop at their next item or chunk), then its registered
// scp processes (each process group ended through its handle), and, only when it had no process, its
// cached external SFTP connection. Anything found counts as success.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include "connection_backend/sftp/api.hpp"
#include "transfer/external_sftp_connections.hpp"
#include "transfer/transfer_registry.hpp"

namespace bq::transfer {

// How long an scp process has to go after SIGTERM (it ends its own ssh) before its group is killed.
inline constexpr std::chrono::milliseconds kCancelGrace{2000};

// "No transfer in progress for pane {}" when the pane had nothing to stop.
[[nodiscard]] std::expected<void, std::string> cancel_transfer(std::uint32_t pane_id, sftp::TransferCancelFlags& flags,
                                                               TransferRegistry& registry,
                                                               ExternalSftpConnections& connections);

}  // namespace bq::transfer
