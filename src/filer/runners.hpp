#pragma once
// The two runners of the file panes' shell routes, with one child per step and a time limit on each.
// The WSL route is this machine itself: its command line goes to `/bin/sh -c` as written. The SSH
// route starts `ssh` by argv; the alias is checked and `--` stands before it, and the remote command
// runs under `sh -c` whatever the login shell is.
#include <atomic>
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/spawn.hpp"

namespace bq::filer {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds kListAttemptLimit = 10s;  // each `ls` of a listing, its `echo ~` too
inline constexpr std::chrono::milliseconds kProbeLimit = 15s;        // each probe's child
inline constexpr std::chrono::milliseconds kStepLimit = 60s;         // any other small step of a file-pane command

// The work of a delete or a paste has no time limit: a large tree takes as long as it takes. It ends
// by finishing, by failing, or when `stop` (the pane's cancel flag, set by a cancel or the pane's
// close) turns true; null runs to the end.
struct Work {
  const std::atomic<bool>* stop = nullptr;
};

// The stop of a child that a file-pane command starts: `own` when there is one, else the stop of the
// pane whose work this thread runs (sftp::PaneWorkScope), so that the pane's cancel or its close ends
// the child with its whole group; null outside a pane's work. Every runner of the file panes takes it.
const std::atomic<bool>* pane_stop(const std::atomic<bool>* own = nullptr);

// Runs `command_line` through the local `/bin/sh -c`. Fails only when the shell cannot be started;
// the exit status, a time-out or a stop (the whole group killed) and both outputs are in the result.
[[nodiscard]] std::expected<platform::RunResult, std::string> run_wsl(std::string_view command_line,
                                                                       std::chrono::milliseconds limit);
[[nodiscard]] std::expected<platform::RunResult, std::string> run_wsl(std::string_view command_line, Work work);

struct SshRunOptions {
  bool multiplex = true;  // share one master connection per host (the SSH command route)
  std::string input;      // given to the remote command on its standard input; none when empty
};

// Runs `remote_command` (a `sh` command line) on `host`: `ssh -o BatchMode=yes [options] -- host
// 'sh -c …'`, never with an askpass program: nobody is there to answer, so a login that needs a
// password or a locked key fails at once with the server's reason instead of trying secrets. Fails
// when the alias is unsafe or `ssh` cannot be started; everything else is in the result.
[[nodiscard]] std::expected<platform::RunResult, std::string> run_ssh(std::string_view host, std::string_view remote_command,
                                                                       std::chrono::milliseconds limit,
                                                                       SshRunOptions options = {});
[[nodiscard]] std::expected<platform::RunResult, std::string> run_ssh(std::string_view host, std::string_view remote_command,
                                                                       Work work);

// The argv that run_ssh starts (for tests and the benchmark).
[[nodiscard]] std::expected<std::vector<std::string>, std::string> ssh_argv(std::string_view host, std::string_view remote_command,
                                                                            SshRunOptions options = {});

// A step of a command on the shell routes: the child's standard output when it exited with 0, else
// the runner sentence: "Failed to execute WSL <op>: {}" / "WSL <op> failed: {}" (with standard error
// decoded, not trimmed), and likewise "Failed to execute ssh <op>: {}" / "SSH <op> failed: {}".
// A time-out fails like a non-zero exit, naming the limit when the child wrote nothing on stderr.
[[nodiscard]] std::expected<std::string, std::string> wsl_step(std::string_view op, std::string_view command_line,
                                                                std::chrono::milliseconds limit = kStepLimit);
[[nodiscard]] std::expected<std::string, std::string> ssh_step(std::string_view op, std::string_view host,
                                                                std::string_view remote_command,
                                                                std::chrono::milliseconds limit = kStepLimit);

// The standard error of a failed child as a sentence's placeholder: decoded, not trimmed. A child
// that wrote nothing is described instead, so no sentence ends at its colon: killed at its limit, the
// server without `program` (a shell's 127), or how it ended.
std::string child_error_text(const platform::RunResult& result, std::chrono::milliseconds limit,
                             std::string_view program = {});

}  // namespace bq::filer
