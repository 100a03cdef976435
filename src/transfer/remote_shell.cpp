#include "transfer/remote_shell.hpp"

#include <fmt/format.h>

#include "base/messages.hpp"
#include "base/utf8.hpp"
#include "platform/openssh_env.hpp"
#include "transfer/api.hpp"
#include "transfer/openssh_command.hpp"

namespace bq::transfer {
namespace {

constexpr std::string_view kMarker = "bq-shell-runs-7d41";
// What sshd answers a command with when the account's forced command is its internal SFTP server.
constexpr std::string_view kSftpConnectionsOnly = "This service allows sftp connections only.";
// ssh's own exit status: it could not log in or reach the host, which says nothing of the account.
constexpr int kSshFailed = 255;

// Each line of `text` without its line feed (and a carriage return before it).
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.emplace_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  return path;
}

std::expected<platform::RunResult, std::string> run_over_ssh(const std::string& host, const std::string& script,
                                                             const std::string& input, const std::atomic<bool>* stop) {
  auto argv = remote_script_command(host, "sh -c " + shell_quote(script));
  if (!argv) return std::unexpected(argv.error());
  platform::RunOptions options;
  options.time_limit = kShellProbeLimit;
  options.stop = stop;
  options.env = platform::no_askpass_env();
  options.stdin_text = input;
  return platform::run_capture(*argv, options);
}

// The first bytes of an SFTP server's VERSION packet: a four-byte length, then the type.
bool sftp_version_answer(std::string_view out) {
  constexpr unsigned char kVersion = 2;
  if (out.size() < 9 || static_cast<unsigned char>(out[4]) != kVersion) return false;
  std::uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length = length << 8 | static_cast<unsigned char>(out[i]);
  return length >= 5 && length <= 256 * 1024;
}

ShellProbe probe(const Route& route, const ProbeRunner& run) {
  const auto script = shell_probe_script();
  const auto input = shell_probe_input();
  auto r = run ? run(script, input) : run_over_ssh(route.host, script, input, nullptr);
  if (!r) return {};
  return read_shell_probe(*r);
}

std::expected<std::string, std::string> sftp_start_dir(lib::CallContext* c, const Route& route) {
  auto client = get_external_sftp_connection(c, route.pane_id.value_or(0), route.host);
  if (!client) return std::unexpected(client.error());
  auto dot = (*client)->realpath(".");
  if (!dot) return std::unexpected(fmt::format("Failed to resolve SFTP path: {}", dot.error().text()));
  return *dot;
}

ShellProbe shell_of(lib::CallContext* c, const Route& route, const ProbeRunner& run) {
  const auto facts = c != nullptr ? c->shared_state<RemoteShellFacts>() : nullptr;
  if (!facts || !route.pane_id) return probe(route, run);
  return facts->shell(*route.pane_id, route.host, [&] { return probe(route, run); });
}

}  // namespace

ProbeRunner ssh_probe_runner(std::string host, const std::atomic<bool>* stop) {
  return [host = std::move(host), stop](const std::string& script, const std::string& input) {
    return run_over_ssh(host, script, input, stop);
  };
}

std::string shell_probe_script() { return fmt::format("echo {}; pwd -P", kMarker); }

std::string shell_probe_input() { return std::string("\0\0\0\x05\x01\0\0\0\x03", 9); }

ShellProbe read_shell_probe(const platform::RunResult& result) {
  if (result.timed_out) return {ShellAccess::Unknown, {}, true};
  if (result.stopped || result.status.signal != 0) return {};
  const auto out = lines_of(base::decode_lossy(result.out));
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] != kMarker) continue;
    ShellProbe probe{ShellAccess::Commands, {}};
    if (i + 1 < out.size() && out[i + 1].starts_with('/')) probe.start_dir = out[i + 1];
    return probe;
  }
  // An SFTP server as the account's command: it answered the packet it was given, or (having read
  // to the end of its input first) ended well without a word; internal-sftp says so.
  if (sftp_version_answer(result.out)) return {ShellAccess::SftpOnly, {}};
  if (result.status.code == 0 && result.out.empty() && result.err.empty()) return {ShellAccess::SftpOnly, {}};
  if (result.out.find(kSftpConnectionsOnly) != std::string::npos) return {ShellAccess::SftpOnly, {}};
  if (result.status.code == kSshFailed) {
    // The server turned the command down; any other failure of ssh's is its login or its reach.
    const auto err = base::decode_lossy(result.err);
    if (err.find("exec request failed") != std::string::npos) return {ShellAccess::SftpOnly, {}};
  }
  // Whatever else went wrong may not go wrong next time: the command's own failure says what it was.
  return {};
}

ShellProbe RemoteShellFacts::shell(std::uint32_t pane_id, const std::string& host, const Prober& probe) {
  {
    std::lock_guard lock(mutex_);
    if (const auto it = entries_.find(pane_id); it != entries_.end() && it->second.host == host) return it->second.probe;
  }
  const auto answer = probe();
  if (answer.access == ShellAccess::Unknown) return answer;
  std::lock_guard lock(mutex_);
  entries_[pane_id] = {host, answer, std::nullopt};
  return answer;
}

std::expected<bool, std::string> RemoteShellFacts::sftp_agrees(std::uint32_t pane_id, const std::string& host,
                                                               const ShellProbe& shell, const SftpStart& sftp_start) {
  {
    std::lock_guard lock(mutex_);
    if (const auto it = entries_.find(pane_id); it != entries_.end() && it->second.host == host && it->second.agrees)
      return *it->second.agrees;
  }
  if (shell.start_dir.empty()) return true;
  const auto start = sftp_start();
  if (!start) return std::unexpected(start.error());
  const bool agrees = start->empty() || without_trailing_slashes(*start) == without_trailing_slashes(shell.start_dir);
  std::lock_guard lock(mutex_);
  if (const auto it = entries_.find(pane_id); it != entries_.end() && it->second.host == host) it->second.agrees = agrees;
  return agrees;
}

void RemoteShellFacts::forget(std::uint32_t pane_id) {
  std::lock_guard lock(mutex_);
  entries_.erase(pane_id);
}

namespace {

std::expected<void, std::string> refusal(const ShellProbe& shell) {
  if (shell.timed_out) return std::unexpected(std::string(kHostSilent));
  if (shell.access == ShellAccess::SftpOnly) return std::unexpected(base::text(base::Msg::AccountSftpOnly));
  return {};
}

}  // namespace

std::expected<void, std::string> require_remote_shell(lib::CallContext* c, const Route& route, const ProbeRunner& run) {
  return refusal(shell_of(c, route, run));
}

std::expected<void, std::string> require_shell_on_sftp_paths(lib::CallContext* c, const Route& route, const ProbeRunner& run) {
  const auto shell = shell_of(c, route, run);
  if (auto ok = refusal(shell); !ok) return ok;
  if (!route.listed_over_sftp || shell.access != ShellAccess::Commands || !route.pane_id) return {};
  const auto facts = c != nullptr ? c->shared_state<RemoteShellFacts>() : nullptr;
  if (!facts) return {};
  const auto agrees = facts->sftp_agrees(*route.pane_id, route.host, shell, [&] { return sftp_start_dir(c, route); });
  if (!agrees) return std::unexpected(agrees.error());
  if (!*agrees) return std::unexpected(base::text(base::Msg::SftpPathsDiffer));
  return {};
}

}  // namespace bq::transfer
