#pragma once
// What other areas use of the SFTP code: the client and its protocol words, copies and transfers over
// it (with their cancel flags and background runner), the pipe transport of an external `ssh -s`, and
// the built-in SFTP sessions of the panes.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <stop_token>
#include <string>

#include "connection_backend/builtin/api.hpp"
#include "connection_backend/sftp/builtin_sftp.hpp"
#include "connection_backend/sftp/builtin_sftp_session.hpp"
#include "connection_backend/sftp/cancel_flags.hpp"
#include "connection_backend/sftp/in_background.hpp"
#include "connection_backend/sftp/listing_bounds.hpp"
#include "connection_backend/sftp/pane_work_scope.hpp"
#include "connection_backend/sftp/pipe_transport.hpp"
#include "connection_backend/sftp/sftp_client.hpp"
#include "connection_backend/sftp/sftp_copy.hpp"
#include "connection_backend/sftp/sftp_error.hpp"
#include "connection_backend/sftp/sftp_overwrite.hpp"
#include "connection_backend/sftp/sftp_protocol.hpp"

namespace bq::bridge {
struct EventSink;
}
namespace bq::settings {
class SettingsState;
}
namespace bq::connection_backend {
class PromptBroker;
}

namespace bq::sftp {

// What a file-pane or transfer command knows when it needs its pane's session.
struct PaneSftpRequest {
  bridge::EventSink& events;                 // host-key and login prompts go to the page through it
  connection_backend::PromptBroker& broker;  // and their answers come back through it
  const settings::SettingsState* settings;   // the agent setting; null reads the defaults
  std::uint32_t pane_id = 0;
  std::string host;  // the pane's host alias
  std::stop_token stop;
};

// The pane's built-in SFTP session: the cached one when it was opened for the same resolved alias,
// else a new connection (which may prompt and waits for the answer). It stays cached for the pane
// until the pane closes. Errors: the alias's resolution error, the home directory's, or the SSH
// error's message ("SFTP接続に失敗しました", "SSH接続がタイムアウトしました", …), each unchanged.
[[nodiscard]] std::expected<std::shared_ptr<BuiltinSftpSession>, std::string> pane_builtin_sftp_session(
    BuiltinSftpSessions& sessions, const PaneSftpRequest& request);

// One rename request on the session: "Builtin SFTP: {}" with the SFTP error on failure.
[[nodiscard]] std::expected<void, std::string> builtin_sftp_rename(BuiltinSftpSession& session, const std::string& from,
                                                                   const std::string& to);

// Runs one command line on the SSH connection of the pane's cached built-in SFTP session, on an exec
// channel of its own, and answers how it ended (run_remote_command). Errors: "Builtin SFTP connection
// is not available" when the pane has no session (closed meanwhile), else the channel's or the exec
// request's message alone.
[[nodiscard]] std::expected<connection_backend::RemoteCommandResult, std::string> run_on_pane_connection(
    const BuiltinSftpSessions& sessions, std::uint32_t pane_id, const std::string& command,
    std::chrono::steady_clock::time_point deadline);

}  // namespace bq::sftp
