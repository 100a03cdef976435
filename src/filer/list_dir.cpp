#include "filer/list_dir.hpp"

#include <chrono>

#include <fmt/format.h>

#include "filer/entry_route.hpp"
#include "filer/ls_parser.hpp"
#include "filer/runners.hpp"
#include "filer/shell_quote.hpp"
#include "filer/text.hpp"
#include "base/one_line.hpp"
#include "base/diag.hpp"
#include "base/try.hpp"
#include "transfer/api.hpp"

namespace bq::filer {
namespace {

using Clock = std::chrono::steady_clock;
using Runner = std::function<std::expected<platform::RunResult, std::string>(const std::string&)>;

long long millis_since(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::string status_text(const platform::RunResult& r) {
  if (r.timed_out) return "timed out";
  if (r.status.signal != 0) return fmt::format("signal: {}", r.status.signal);
  return fmt::format("exit code: {}", r.status.code);
}

// "~" alone becomes the target side's home directory; every other path is left to the target shell.
std::expected<std::string, std::string> expand_home(const std::string& path, const Runner& run) {
  if (path != "~") return path;
  auto r = run("echo ~");
  if (!r) return std::unexpected(fmt::format("Failed to get home dir: {}", r.error()));
  if (r->timed_out) return std::unexpected(fmt::format("Failed to expand ~: {}", child_error_text(*r, kListAttemptLimit)));
  // ssh's own reason (a refused login, say) goes with it: the pane shows why it has no listing.
  if (!r->status.success()) return std::unexpected(fmt::format("Failed to expand ~: {}", child_error_text(*r, kListAttemptLimit)));
  return std::string(trim_white_space(decode_lossy(r->out)));
}

// GNU ls exits with 1 when it could not examine some entry (one that vanished meanwhile, say) and
// still prints the rest. That listing is the one to take: the plain retry could not tell a line feed
// in a name from the next line. An ls that refused the options prints nothing on standard output.
bool printed_listing(const platform::RunResult& r) {
  return !r.timed_out && r.status.signal == 0 && r.status.code == 1 && r.out.starts_with("total ");
}

DirListing answer(std::string path, std::string_view out, LsNames names) {
  return DirListing{decode_lossy(path), parse_ls_output(out, names), std::nullopt};
}

}  // namespace

std::string ls_command(const std::string& path, bool first_attempt) {
  std::string cmd = first_attempt ? "ls -la --time-style=long-iso -b" : "ls -la";
  if (!path.empty()) cmd += " -- " + quote_path_word(path);
  return cmd;
}

std::expected<DirListing, std::string> wsl_list_dir_impl(const std::string& path) {
  constexpr std::string_view tag = "wsl_list_dir_impl";
  const Runner run = [](const std::string& cmd) { return run_wsl(cmd, kListAttemptLimit); };
  const std::string expanded = BQ_TRY(expand_home(path, run));
  base::diag(tag, fmt::format("Expanded path: {} -> {}", base::one_line(path), base::one_line(expanded)));
  base::diag(tag, fmt::format("Executing: wsl ls -la {}", base::one_line(expanded)));

  auto started = Clock::now();
  auto first = run(ls_command(expanded, true));
  if (!first) return std::unexpected(fmt::format("Failed to execute WSL ls command: {}", first.error()));
  base::diag(tag, fmt::format("ls command took: {}ms", millis_since(started)));
  auto* done = &*first;
  LsNames names = LsNames::Escaped;
  std::optional<platform::RunResult> second;
  if (first->timed_out) {
    return std::unexpected(fmt::format("WSL ls command failed: {}", child_error_text(*first, kListAttemptLimit)));
  }
  if (!first->status.success() && !printed_listing(*first)) {
    base::diag(tag, "--time-style=long-iso failed, retrying without it");
    started = Clock::now();
    auto retry = run(ls_command(expanded, false));
    if (!retry) return std::unexpected(fmt::format("Failed to execute WSL ls command (retry): {}", retry.error()));
    base::diag(tag, fmt::format("ls retry took: {}ms", millis_since(started)));
    if (!retry->ok()) {
      const auto err = child_error_text(*retry, kListAttemptLimit, "ls");
      base::diag(tag, fmt::format("Command failed with stderr: {}", base::one_line(err)));
      return std::unexpected(fmt::format("WSL ls command failed: {}", err));
    }
    second = std::move(*retry);
    done = &*second;
    names = LsNames::Plain;
  }
  started = Clock::now();
  auto listing = answer(expanded, done->out, names);
  base::diag(tag, fmt::format("Parse took: {}ms", millis_since(started)));
  return listing;
}

std::expected<DirListing, std::string> ssh_list_dir_impl(const std::string& host, const std::string& path) {
  constexpr std::string_view tag = "sftp_list_dir_impl";
  base::diag(tag, fmt::format("Connecting to {} for path: {}", base::one_line(host), base::one_line(path)));
  const Runner run = [&host](const std::string& cmd) { return run_ssh(host, cmd, kListAttemptLimit); };
  const std::string expanded = BQ_TRY(expand_home(path, run));
  base::diag(tag, fmt::format("Expanded path: {} -> {}", base::one_line(path), base::one_line(expanded)));
  base::diag(tag, "Executing SSH command to list directory...");

  auto started = Clock::now();
  auto first = run(ls_command(expanded, true));
  if (!first) {
    base::diag(tag, fmt::format("SSH command failed after {:.2f}s: {}", seconds_since(started), base::one_line(first.error())));
    return std::unexpected(fmt::format("Failed to execute ssh ls command: {}", first.error()));
  }
  if (first->timed_out) {
    base::diag(tag, "SSH command timed out after 10 seconds");
    return std::unexpected(std::string(transfer::kHostSilent));
  }
  base::diag(tag, fmt::format("SSH command completed in {:.2f}s, status: {}", seconds_since(started), status_text(*first)));
  std::string out = std::move(first->out);
  LsNames names = LsNames::Escaped;
  if (!first->status.success() && !printed_listing(*first)) {
    base::diag(tag, "--time-style=long-iso failed, retrying without it");
    auto retry = run(ls_command(expanded, false));
    const bool failed = !retry || retry->timed_out;
    if (failed || !retry->status.success()) {
      // A second attempt that never ran or never ended has nothing to say; the first one's text does.
      const auto err = child_error_text(failed ? *first : *retry, kListAttemptLimit, "ls");
      base::diag(tag, fmt::format("SSH error: {}", base::one_line(err)));
      return std::unexpected(fmt::format("SSH command failed: {}", err));
    }
    out = std::move(retry->out);
    names = LsNames::Plain;
  }
  const std::string text = decode_lossy(out);
  base::diag(tag, fmt::format("Got {} bytes of output", text.size()));
  std::size_t start = 0;
  for (int n = 0; n < 5 && start < text.size(); ++n) {
    auto nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    auto line = std::string_view(text).substr(start, nl - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    base::diag(tag, fmt::format("Line {}: {}", n, base::one_line(line)));
    start = nl + 1;
  }
  auto listing = answer(expanded, out, names);
  base::diag(tag, fmt::format("Parsed {} entries", listing.entries.size()));
  return listing;
}

std::expected<DirListing, std::string> filer_list_dir(const PaneTarget& target, const std::string& path,
                                                      const BackendReader& read_backend, lib::CallContext* ctx) {
  const auto route = BQ_TRY(open_entry_route(target, {.pane_id_required = true, .has_external_sftp = true}, read_backend, ctx));
  if (auto ok = check_operand(path); !ok) return std::unexpected(ok.error());
  return route->list(path);
}

}  // namespace bq::filer
