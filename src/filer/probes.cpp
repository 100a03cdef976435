/*
 * Answers questions about the machine behind a pane by running short commands under kProbeLimit
 * and reading what they print. get_host_mac_address picks the probe by the pane's side, and the
 * SSH probe alone extends the address through machine_identity. verify_ssh_host_connection follows
 * the backend in use at the time of the call, and get_wsl_path has a second command to fall back
 * on. Failing to run a command and a command that ran but failed are reported in different words.
 */
#include "filer/probes.hpp"

#include <fmt/format.h>

#include "base/diag.hpp"
#include "base/messages.hpp"
#include "base/one_line.hpp"
#include "connection_backend/ssh_config/api.hpp"
#include "filer/runners.hpp"
#include "filer/shell_quote.hpp"
#include "filer/text.hpp"
#include "platform/net_address.hpp"

namespace bq::filer {
namespace {

// Without multiplexing ssh_argv adds no ControlMaster options, so a probe does not ride on the
// program's shared connection, where an earlier login could hide that a new one fails.
constexpr SshRunOptions kProbeSsh{.multiplex = false};

// ssh's own reason, and when the server wanted a secret that nobody can type here (BatchMode), what
// the user can do about it.
std::string login_failure_text(std::string_view host, const std::string& ssh_error) {
  auto reason = trim_white_space(ssh_error);
  // Other failures go back exactly as ssh wrote them, untrimmed; the trimmed view serves only the
  // search and the message below.
  if (reason.find("Permission denied") == std::string_view::npos) return ssh_error;
  // ssh ends its line with a full stop; the sentence around it puts its own after the reason.
  while (reason.ends_with('.')) reason.remove_suffix(1);
  return base::text(base::Msg::ExternalLoginFailed, host, reason);
}

std::expected<std::string, std::string> local_probe() {
  auto address = platform::first_ethernet_address();
  // Two layers are unwrapped: the outer one holds a failed lookup, the inner one is empty when the
  // lookup found no address.
  if (!address) return std::unexpected(fmt::format("Failed to run ipconfig: {}", address.error()));
  if (!*address) return std::unexpected("Failed to get MAC address from ipconfig");
  return **address;
}

std::expected<std::string, std::string> wsl_probe() {
  // run_wsl already passes its text to a shell, so the pipeline is quoted as one word; otherwise
  // that outer shell would expand the `$2` meant for awk.
  auto r = run_wsl("sh -c " + quote_word(kMacPipeline), kProbeLimit);
  if (!r) return std::unexpected(fmt::format("Failed to get MAC via WSL: {}", r.error()));
  auto address = std::string(trim_white_space(decode_lossy(r->out)));
  // A pipeline's exit status is that of its last command, here `head`, which succeeds on no input.
  // A machine with neither `ip` nor `ifconfig` therefore shows up as empty output, not as a failed
  // run.
  if (!r->ok() || address.empty()) return std::unexpected("Failed to get MAC address from WSL");
  return address;
}

std::expected<std::string, std::string> ssh_probe(const std::string& host) {
  auto r = run_ssh(host, kMacPipeline, kProbeLimit, kProbeSsh);
  if (!r) return std::unexpected(fmt::format("Failed to get MAC via SSH: {}", r.error()));
  auto address = std::string(trim_white_space(decode_lossy(r->out)));
  if (!r->ok() || address.empty()) return std::unexpected("Failed to get MAC address from SFTP host");
  return machine_identity(address, host);
}

}  // namespace

std::string machine_identity(std::string_view address, const std::string& host) {
  auto resolved = connection_backend::resolve_ssh_host(host);
  if (!resolved) return fmt::format("{}@{}", address, host);
  return fmt::format("{}@{}@{}:{}", address, resolved->user, resolved->host, resolved->port);
}

std::expected<std::string, std::string> get_host_mac_address(const PaneTarget& target) {
  if (!target.side) return std::unexpected(transfer::unknown_pane_error(target));
  // The local sides return from the switch; a remote pane leaves it, since it also needs a host.
  switch (*target.side) {
    case transfer::PaneSide::Local: return local_probe();
    case transfer::PaneSide::Wsl: return wsl_probe();
    case transfer::PaneSide::Remote: break;
  }
  if (!target.host) return std::unexpected("host required for SFTP");
  return ssh_probe(*target.host);
}

std::expected<std::string, std::string> get_wsl_path() {
  auto r = run_wsl("echo $HOME", kProbeLimit);
  if (!r) return std::unexpected(fmt::format("Failed to execute WSL echo command: {}", r.error()));
  // Only a shell that ran and failed leads to the fallback, which answers with bash's working
  // directory; one that could not be run has already returned. An unset HOME prints an empty line
  // and gives "~".
  if (r->ok()) {
    auto home = std::string(trim_white_space(decode_lossy(r->out)));
    return home.empty() ? "~" : home;
  }
  platform::RunOptions options;
  options.time_limit = kProbeLimit;
  auto fallback = platform::run_capture({"bash", "-c", "pwd"}, options);
  if (!fallback) return std::unexpected(fmt::format("Failed to execute WSL pwd fallback: {}", fallback.error()));
  if (!fallback->ok()) return std::unexpected("WSL commands failed");
  return std::string(trim_white_space(decode_lossy(fallback->out)));
}

std::expected<void, std::string> verify_ssh_host_connection(const std::string& host,
                                                            const BackendReader& read_backend) {
  constexpr std::string_view tag = "verify_ssh_connection";
  // Success on this path says that the alias resolves, not that the host answers.
  if (read_backend() == Backend::BuiltinSftp) {
    auto resolved = connection_backend::resolve_ssh_host(host);
    if (!resolved) return std::unexpected(resolved.error());
    return {};
  }
  base::diag(tag, fmt::format("START: checking connection to {}", base::one_line(host)));
  // The remote command does nothing but succeed, so a failure points to the connection or the
  // login.
  auto r = run_ssh(host, "exit 0", kProbeLimit, kProbeSsh);
  if (!r) {
    base::diag(tag, fmt::format("Failed to execute SSH: {}", base::one_line(r.error())));
    return std::unexpected(fmt::format("Failed to execute SSH: {}", r.error()));
  }
  base::diag(tag, "ssh command completed");
  if (r->ok()) {
    base::diag(tag, "SSH connection successful");
    return {};
  }
  const auto err = child_error_text(*r, kProbeLimit);
  base::diag(tag, fmt::format("SSH error for {}: {}", base::one_line(host), base::one_line(err)));
  return std::unexpected(login_failure_text(host, err));
}

}  // namespace bq::filer
