#include <fmt/format.h>

#include "base/diag.hpp"
#include "base/one_line.hpp"
#include "connection_backend/sftp/api.hpp"
#include "connection_backend/sftp/builtin_sftp_sessions.hpp"

namespace bq::sftp {

std::expected<connection_backend::RemoteCommandResult, std::string> run_on_pane_connection(
    const BuiltinSftpSessions& sessions, std::uint32_t pane_id, const std::string& command,
    std::chrono::steady_clock::time_point deadline) {
  // The map's lock is held only to take the reference; the command shares the connection with the
  // pane's SFTP channels and keeps it open until it ends.
  const auto connection = sessions.connection_of(pane_id);
  if (!connection) return std::unexpected(std::string("Builtin SFTP connection is not available"));
  auto result = connection_backend::run_remote_command(*connection, command, deadline);
  if (!result) {
    base::diag("builtin-sftp", fmt::format("pane {}: {}: {}", pane_id, result.error().message,
                                          base::one_line(result.error().detail.value_or(""))));
    return std::unexpected(result.error().explained());
  }
  return std::move(*result);
}

}  // namespace bq::sftp
