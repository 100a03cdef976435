#pragma once
// One command run on a connection: a session channel of its own with an exec request, the command's
// input ended at once, its output read and dropped (so it never waits on a full window), the head of
// its standard error kept, and the channel's end awaited for the exit status.
#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "connection_backend/builtin/builtin_connection.hpp"
#include "connection_backend/vocabulary/api.hpp"

namespace bq::connection_backend {

struct RemoteCommandResult {
  // None when the channel closed without one (the command was killed by a signal, the server
  // closed it, or the connection ended) or the deadline passed first.
  std::optional<int> exit_status;
  bool timed_out = false;
  std::string stderr_head;  // the first CommandEnd::kStderrKept bytes of its standard error
};

// `command` goes to the server as it is (the login shell of the account reads it). Errors, each with
// the library's text as detail: "SSH exec channelを開始できません" when no channel opens,
// "リモートコマンドを開始できません" when the exec request fails or the command holds a NUL byte
// (which would cut it short).
[[nodiscard]] std::expected<RemoteCommandResult, SshError> run_remote_command(BuiltinConnection& connection,
                                                                              const std::string& command,
                                                                              std::chrono::steady_clock::time_point deadline);

}  // namespace bq::connection_backend
