#pragma once
// What other areas use of the transfer area: the one choice of a pane's route, the argument groups and
// shared states of a command that reaches a pane's files, the pane's external SFTP connection, the scp runner, the local copy helpers
// and the path and quoting helpers of the WSL and remote shell routes.
#include <chrono>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "connection_backend/sftp/api.hpp"
#include "lib/command_table.hpp"
#include "transfer/child_failure.hpp"
#include "transfer/commands.hpp"
#include "transfer/copy_sizes.hpp"
#include "transfer/download_placement.hpp"
#include "transfer/external_sftp_connections.hpp"
#include "transfer/local_copy.hpp"
#include "transfer/openssh_command.hpp"
#include "transfer/progress.hpp"
#include "transfer/remote_leftovers.hpp"
#include "transfer/remote_shell.hpp"
#include "transfer/route_choice.hpp"
#include "transfer/scp_runner.hpp"
#include "transfer/wsl_path.hpp"
#include "transfer/local_partials.hpp"
#include "transfer/remote_fill.hpp"
#include "transfer/written_over.hpp"

namespace bq::transfer {

// Where a file command goes: {paneId, paneType, shellType, <own arguments>, host}.
inline std::vector<lib::ArgSpec> routed_args(std::initializer_list<lib::ArgSpec> own) {
  using A = lib::ArgType;
  std::vector<lib::ArgSpec> args = {{"paneId", A::U32OrNull}, {"paneType", A::Text}, {"shellType", A::Text}};
  args.insert(args.end(), own);
  args.push_back({"host", A::TextOrNull});
  return args;
}

// A conflict check before a copy names its paths first: {paneId, <own arguments>, paneType, shellType, host}.
inline std::vector<lib::ArgSpec> check_args(std::initializer_list<lib::ArgSpec> own) {
  using A = lib::ArgType;
  std::vector<lib::ArgSpec> args = {{"paneId", A::U32OrNull}};
  args.insert(args.end(), own);
  args.insert(args.end(), {{"paneType", A::Text}, {"shellType", A::Text}, {"host", A::TextOrNull}});
  return args;
}

// The shared states of a command that may open a remote connection.
inline const std::vector<std::string_view> kRemoteStates = {"app", "settingsState", "builtinSftp", "promptBroker"};

// The local copies that `filer_upload_opened_file` may send: only those the file manager opened
// itself, so no page call can send another local file (a key) to a host. The file manager registers
// its registry as this state; the upload asks it before sending and tells it after a success.
//
// A copy goes back only over the file it was made from as it was then: the registry remembers the
// remote file's size and time at the open (and after each send), and a send that finds them changed
// fails with kRemoteChanged unless the user chose to overwrite that change.
class OpenedCopies {
public:
  virtual ~OpenedCopies() = default;
  [[nodiscard]] virtual bool is_opened_copy(const std::string& temp_path) const = 0;
  // Fails with "<kRemoteChanged>: <remote path>" when the remote file is no longer the one the copy
  // was opened from or last sent over; passes when that was never known.
  [[nodiscard]] virtual std::expected<void, std::string> check_remote_unchanged(const std::string& temp_path,
                                                                                lib::CallContext& c) = 0;
  // What the copy holds now is what the remote file holds: the new baseline of later changes.
  virtual void mark_sent(const std::string& temp_path) = 0;
  // The remote file as the send left it, for the next send's check.
  virtual void record_remote(const std::string& temp_path, lib::CallContext& c) = 0;
};

// The start of the error of a send that found the remote file changed.
inline constexpr std::string_view kRemoteChanged = "The file changed on the server since it was opened";

// The pane's `ssh -s -- HOST sftp` connection from the application's cache, started when the pane
// has none for this host text. Fails without the application's state (`c` null).
[[nodiscard]] std::expected<std::shared_ptr<sftp::SftpClient>, std::string> get_external_sftp_connection(
    lib::CallContext* c, std::uint32_t pane_id, const std::string& host);
// Forgets the pane's connection (a cancel, another route); its `ssh` ends once nobody uses it.
void remove_external_sftp_connection(lib::CallContext* c, std::uint32_t pane_id);
// For a closing pane: its transfers, listings and copies see their cancel at once, and its scp
// processes are killed without waiting for them.
void stop_pane_transfers(sftp::TransferCancelFlags& flags, TransferRegistry& registry, std::uint32_t pane_id);
// The end of the program: every pane's transfers cancelled as `cancel_transfer` cancels one pane's
// (flags set, scp processes ended, external SFTP connections forgotten), and every transfer that
// starts later is cancelled as it starts.
void cancel_all_transfers(sftp::TransferCancelFlags& flags, TransferRegistry& registry,
                          ExternalSftpConnections& connections);
// Waits up to `timeout` for every running transfer to have ended, its partial and staging files
// removed on the way out; false when some are still running.
[[nodiscard]] bool wait_transfers_ended(sftp::TransferCancelFlags& flags, std::chrono::milliseconds timeout);

// The pane's built-in SFTP session, opened on first use with the command's prompt broker (a new host
// key or a password is asked through the page); its error is the connection's sentence, unchanged.
[[nodiscard]] std::expected<std::shared_ptr<sftp::BuiltinSftpSession>, std::string> pane_builtin_session(
    lib::CallContext& c, std::uint32_t pane_id, const std::string& host);

// One remote file to `local_path` for a file pane, as file 1 of 1, with the pane's progress events and
// cancel flag: over the pane's built-in session (`host` is its alias) or its external SFTP connection.
// The file arrives under a partial name and is renamed to `local_path` only when whole.
[[nodiscard]] std::expected<void, std::string> builtin_sftp_fetch_file(lib::CallContext& c, std::uint32_t pane_id,
                                                                       const std::string& host, const std::string& remote,
                                                                       const std::string& local_path);
[[nodiscard]] std::expected<void, std::string> external_sftp_fetch_file(lib::CallContext& c, std::uint32_t pane_id,
                                                                        const std::string& host, const std::string& remote,
                                                                        const std::string& local_path);

}  // namespace bq::transfer
