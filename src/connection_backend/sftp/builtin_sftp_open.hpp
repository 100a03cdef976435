#pragma once
// Opening a pane's built-in SFTP session: the route to the host (jump hosts, host keys, every login
// method, prompts through the broker), a session channel with the `sftp` subsystem, and SFTP on it.
// The session is cached per pane; later operations for the same alias reuse it (BuiltinSftpSessions).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>

#include "connection_backend/builtin/api.hpp"
#include "connection_backend/prompt/api.hpp"
#include "connection_backend/sftp/builtin_sftp_sessions.hpp"
#include "connection_backend/ssh_config/api.hpp"
#include "connection_backend/vocabulary/api.hpp"

namespace bq::bridge {
struct EventSink;
}

namespace bq::sftp {

struct BuiltinSftpOpen {
  bridge::EventSink& events;                 // the prompts reach the page through it
  connection_backend::PromptBroker& broker;
  const connection_backend::ResolvedSshHost& host;
  std::filesystem::path default_known_hosts;  // ~/.ssh/known_hosts
  std::uint32_t pane_id = 0;
  bool builtin_agent = false;  // agent_backend is "builtin": the system agent is not tried
  std::stop_token stop;
};

// The pane's cached session for the host's alias, or a new one. Errors: the route's SshError
// unchanged, or one of kind file_transfer for the channel, the subsystem or the SFTP start.
[[nodiscard]] std::expected<BuiltinSftpSessions::Session, connection_backend::SshError> open_builtin_sftp_session(
    BuiltinSftpSessions& sessions, const BuiltinSftpOpen& request);

// The same, with the error's message alone.
[[nodiscard]] std::expected<BuiltinSftpSessions::Session, std::string> get_builtin_sftp_session(
    BuiltinSftpSessions& sessions, const BuiltinSftpOpen& request);

// A session on an authenticated connection: the first SFTP channel now, more when a transfer asks.
[[nodiscard]] std::expected<BuiltinSftpSessions::Session, connection_backend::SshError> start_builtin_sftp_session(
    std::string alias, std::shared_ptr<connection_backend::BuiltinConnection> connection);

}  // namespace bq::sftp
