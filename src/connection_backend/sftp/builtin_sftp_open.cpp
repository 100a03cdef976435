/*
 * Turns a connection into an SFTP session and ties that to the per-pane cache. A cache miss runs
 * the route to the host, then opens a session channel, requests the sftp subsystem on it, wraps it
 * in a transport and starts the client; the first step that fails ends the sequence with its
 * error. The same channel steps serve the extra channels a session asks for later. Route errors
 * pass through unchanged, while failures of the channel steps become FileTransfer errors.
 */
#include "connection_backend/sftp/builtin_sftp_open.hpp"

#include "connection_backend/builtin/api.hpp"
#include "connection_backend/sftp/channel_transport.hpp"
#include "base/messages.hpp"

namespace bq::sftp {
namespace {

using connection_backend::SshError;
using connection_backend::SshErrorKind;

SshError transfer_error(std::string message, std::string detail) {
  return SshError::make(SshErrorKind::FileTransfer, std::move(message), std::move(detail));
}

// A session channel running `sftp-server`, and SFTP started on it.
std::expected<std::shared_ptr<SftpClient>, SshError> open_sftp_channel(
    const std::shared_ptr<connection_backend::BuiltinConnection>& connection) {
  auto channel = connection->open_session_channel(false);
  if (!channel) {
    // The general text becomes the message and the lower layer's cause the detail; where the cause
    // has no detail of its own, its message stands in.
    return std::unexpected(transfer_error(base::text(base::Msg::SftpChannelFailed), channel.error().detail.value_or(channel.error().message)));
  }
  if (auto subsystem = connection->request_subsystem(channel->id, "sftp"); !subsystem) {
    return std::unexpected(
        transfer_error(base::text(base::Msg::SftpSubsystemFailed), subsystem.error().detail.value_or(subsystem.error().message)));
  }
  // The channel is moved away here, so the subsystem request above, which needs channel->id, has
  // to come first.
  auto transport = channel_transport(std::move(*channel), connection);
  if (!transport) return std::unexpected(transfer_error(base::text(base::Msg::SftpConnectFailed), transport.error()));
  auto client = SftpClient::start(std::move(*transport));
  if (!client) return std::unexpected(transfer_error(base::text(base::Msg::SftpConnectFailed), client.error().text()));
  return std::move(*client);
}

}  // namespace

std::expected<BuiltinSftpSessions::Session, SshError> start_builtin_sftp_session(
    std::string alias, std::shared_ptr<connection_backend::BuiltinConnection> connection) {
  auto primary = open_sftp_channel(connection);
  if (!primary) return std::unexpected(std::move(primary).error());
  // The extra channels hold the connection only while the session does: the opener keeps it weakly.
  std::weak_ptr<connection_backend::BuiltinConnection> weak = connection;
  auto opener = [weak]() -> std::expected<std::shared_ptr<SftpClient>, std::string> {
    const auto held = weak.lock();
    // An error here makes BuiltinSftpSession::channels stop asking, so transfers go on with the
    // channels they have.
    if (!held) return std::unexpected(std::string("the connection has ended"));
    auto client = open_sftp_channel(held);
    if (!client) return std::unexpected(client.error().detail.value_or(client.error().message));
    return std::move(*client);
  };
  return std::make_shared<BuiltinSftpSession>(std::move(alias), std::move(*primary), std::move(opener), std::move(connection));
}

std::expected<BuiltinSftpSessions::Session, SshError> open_builtin_sftp_session(BuiltinSftpSessions& sessions,
                                                                                 const BuiltinSftpOpen& request) {
  const auto& host = request.host;
  // Only the alias decides whether a cached session fits; host, port and user go into the log
  // line. get calls the lambda before it returns, so capturing the request by reference holds.
  return sessions.get<SshError>(
      request.pane_id, {host.alias, host.host, host.port, host.user},
      [&]() -> std::expected<BuiltinSftpSessions::Session, SshError> {
        // The cast keeps the low byte of the pane id: pane 300 gives 44, so panes 256 apart share
        // a value.
        const connection_backend::RouteRequest route{request.default_known_hosts,
                                                     request.events,
                                                     request.broker,
                                                     host,
                                                     connection_backend::next_builtin_session_id(),
                                                     request.builtin_agent,
                                                     static_cast<std::uint8_t>(request.pane_id & 0xFF),
                                                     request.stop};
        auto connection = connection_backend::builtin_connect_route(route);
        if (!connection) return std::unexpected(std::move(connection).error());
        // Shared ownership is needed because the session keeps a strong pointer and its opener a
        // weak one.
        return start_builtin_sftp_session(host.alias, std::shared_ptr(std::move(*connection)));
      });
}

std::expected<BuiltinSftpSessions::Session, std::string> get_builtin_sftp_session(BuiltinSftpSessions& sessions,
                                                                                  const BuiltinSftpOpen& request) {
  auto session = open_builtin_sftp_session(sessions, request);
  if (!session) return std::unexpected(session.error().explained());
  return std::move(*session);
}

}  // namespace bq::sftp
