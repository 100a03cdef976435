/*
 * Runs the panes' commands, either in this machine's /bin/sh or through `ssh`, and hands back exit
 * state and output. run_wsl and run_ssh each come in two forms: one ends at a time limit, the
 * other takes a Work and sets no limit, so that a long copy is ended by its stop flag. Both ssh
 * forms take their argument list from ssh_argv, and wsl_step and ssh_step add error texts that
 * name the operation.
 */
#include "filer/runners.hpp"

#include <fmt/format.h>

#include "connection_backend/sftp/api.hpp"
#include "filer/shell_quote.hpp"
#include "filer/text.hpp"
#include "panes/api.hpp"
#include "platform/openssh_env.hpp"
#include "platform/paths.hpp"
#include "transfer/api.hpp"

namespace bq::filer {
namespace {

// ssh appends a random suffix of 17 characters while it sets the socket up, and a Unix socket path
// holds at most 107 bytes; a longer runtime directory goes without a shared connection.
constexpr std::size_t kMaxControlPath = 88;

std::optional<std::string> control_path() {
  auto dir = platform::private_temp_dir();
  if (!dir) return std::nullopt;
  // %C is a hash of the local host, remote host, port and user: one socket per destination.
  auto path = (*dir / "ssh-cm-%C").string();
  // ssh reads an `-o` value like a line of its configuration file, where white space would split
  // the path. Without a path the command still runs, on a connection that ssh_argv does not ask to
  // share.
  if (path.size() > kMaxControlPath || path.find_first_of(" \t\n") != std::string::npos) return std::nullopt;
  return path;
}

}  // namespace

// A flag given by the caller wins; otherwise the one of the current PaneWorkScope applies, so
// callers need not pass it down. If both are null there is no flag to watch.
const std::atomic<bool>* pane_stop(const std::atomic<bool>* own) { return own != nullptr ? own : sftp::PaneWorkScope::current(); }

std::expected<platform::RunResult, std::string> run_wsl(std::string_view command_line, std::chrono::milliseconds limit) {
  platform::RunOptions options;
  options.time_limit = limit;
  options.stop = pane_stop();
  return platform::run_capture({"/bin/sh", "-c", std::string(command_line)}, options);
}

std::expected<platform::RunResult, std::string> run_wsl(std::string_view command_line, Work work) {
  platform::RunOptions options;
  options.stop = pane_stop(work.stop);
  return platform::run_capture({"/bin/sh", "-c", std::string(command_line)}, options);
}

std::expected<std::vector<std::string>, std::string> ssh_argv(std::string_view host, std::string_view remote_command,
                                                              SshRunOptions options) {
  // The alias is checked before any argument is built, so a refused one starts no process.
  if (auto ok = panes::check_host_alias(host); !ok) return std::unexpected(ok.error());
  std::vector<std::string> argv = {"ssh", "-o", "BatchMode=yes"};
  if (options.multiplex) {
    if (auto path = control_path()) {
      // Later steps of a pane then cost one round trip on the open connection instead of a login.
      argv.insert(argv.end(), {"-o", "ControlMaster=auto", "-o", "ControlPersist=60", "-o", "ControlPath=" + *path});
    }
  }
  // `--` ends ssh's options, so a host beginning with "-" is not read as one. ssh joins separate
  // command words with spaces before the remote shell parses them, so the command travels as one
  // prepared argument.
  argv.insert(argv.end(), {"--", std::string(host), remote_sh_command(remote_command)});
  return argv;
}

std::expected<platform::RunResult, std::string> run_ssh(std::string_view host, std::string_view remote_command,
                                                        std::chrono::milliseconds limit, SshRunOptions options) {
  auto argv = ssh_argv(host, remote_command, options);
  if (!argv) return std::unexpected(argv.error());
  platform::RunOptions run;
  run.time_limit = limit;
  run.stop = pane_stop();
  run.env = platform::no_askpass_env();
  // Empty input leaves stdin_text unset, so a caller cannot ask for an explicitly empty text this
  // way.
  if (!options.input.empty()) run.stdin_text = options.input;
  return platform::run_capture(*argv, run);
}

std::expected<platform::RunResult, std::string> run_ssh(std::string_view host, std::string_view remote_command, Work work) {
  auto argv = ssh_argv(host, remote_command);
  if (!argv) return std::unexpected(argv.error());
  platform::RunOptions run;
  run.stop = pane_stop(work.stop);
  run.env = platform::no_askpass_env();
  return platform::run_capture(*argv, run);
}

std::string child_error_text(const platform::RunResult& result, std::chrono::milliseconds limit, std::string_view program) {
  return transfer::child_failure_text(result, limit, program);
}

// Gives the output only when the command ran and exited well. The operation's name goes into both
// error texts and also serves as the program name for child_error_text.
std::expected<std::string, std::string> wsl_step(std::string_view op, std::string_view command_line,
                                                 std::chrono::milliseconds limit) {
  auto r = run_wsl(command_line, limit);
  if (!r) return std::unexpected(fmt::format("Failed to execute WSL {}: {}", op, r.error()));
  if (!r->ok()) return std::unexpected(fmt::format("WSL {} failed: {}", op, child_error_text(*r, limit, op)));
  return std::move(r->out);
}

std::expected<std::string, std::string> ssh_step(std::string_view op, std::string_view host,
                                                 std::string_view remote_command, std::chrono::milliseconds limit) {
  auto r = run_ssh(host, remote_command, limit);
  if (!r) return std::unexpected(fmt::format("Failed to execute ssh {}: {}", op, r.error()));
  if (!r->ok()) return std::unexpected(fmt::format("SSH {} failed: {}", op, child_error_text(*r, limit, op)));
  // The output is a member of the result, so without the move it would be copied on return.
  return std::move(r->out);
}

}  // namespace bq::filer
