#include "filer/list_dir.hpp"

#include <charconv>
#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "filer/entry_route.hpp"
#include "filer/ls_parser.hpp"
#include "filer/runners.hpp"
#include "filer/shell_quote.hpp"
#include "filer/text.hpp"
#include "base/one_line.hpp"
#include "base/diag.hpp"
#include "base/messages.hpp"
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
// in a name from the next line.
bool printed_listing(int code, std::string_view out) { return code == 1 && out.starts_with("total "); }

// An ls that refused the options (GNU ls exits with 2, busybox and BSD ls with 1) prints no listing.
// Any other status is not ls's answer to its options (ssh's own 255, a shell's 127, a signal), and a
// retry would only hide it.
bool refused_options(int code, std::string_view out) {
  return (code == 1 || code == 2) && !out.starts_with("total ") && out.find("\ntotal ") == std::string_view::npos;
}

// What the remote shell prints after ls, with ls's exit status. ssh can end with its own failure
// (255) after the command printed everything, or in the middle of it; only this last line tells that
// the listing before it is whole, and which status ls itself ended with.
constexpr std::string_view kLsEnd = "brisquel-ls-end ";

std::string ssh_ls_command(const std::string& path, bool first_attempt) {
  return fmt::format("{}; printf '\\n{}%d\\n' \"$?\"", ls_command(path, first_attempt), kLsEnd);
}

struct LsOutcome {
  int code = 0;     // ls's own exit status
  std::string out;  // what ls printed, whole
};

// ls's status and output from the text before the end line, or nothing when the end line is missing.
std::optional<LsOutcome> whole_listing(std::string_view text) {
  if (!text.ends_with('\n')) return std::nullopt;
  const auto last = text.substr(0, text.size() - 1).rfind('\n');
  if (last == std::string_view::npos) return std::nullopt;  // the line feed printed before the end line
  auto line = text.substr(last + 1, text.size() - last - 2);
  if (!line.starts_with(kLsEnd)) return std::nullopt;
  line.remove_prefix(kLsEnd.size());
  int code = 0;
  const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), code);
  if (ec != std::errc{} || end != line.data() + line.size()) return std::nullopt;
  return LsOutcome{code, std::string(text.substr(0, last))};
}

std::string ls_failed(std::string_view tag, const platform::RunResult& child) {
  const auto err = child_error_text(child, kListAttemptLimit, "ls");
  base::diag(tag, fmt::format("SSH error: {}", base::one_line(err)));
  return fmt::format("SSH command failed: {}", err);
}

// A listing that ssh cut short, or ended without the command having run, is refused: nothing in
// it can be taken for the folder's entries, and reading it again in another form would not mend ssh.
std::expected<LsOutcome, std::string> whole_or_refused(std::string_view tag, const platform::RunResult& child) {
  if (auto whole = whole_listing(child.out)) {
    if (!child.status.success()) base::diag(tag, fmt::format("the listing is whole although ssh ended with {}", status_text(child)));
    return std::move(*whole);
  }
  // A listing begun and cut off says so; a command that never listed (a refused login, a nologin
  // shell) has its own words.
  auto why = child_error_text(child, kListAttemptLimit, "ls");
  if (child.out.starts_with("total ")) why = base::text(base::Msg::ListingCutShort, why);
  base::diag(tag, fmt::format("SSH error: {}", base::one_line(why)));
  return std::unexpected(fmt::format("SSH command failed: {}", why));
}

DirListing answer(std::string_view tag, std::string path, std::string_view out, LsNames names) {
  std::size_t left_out = 0;
  auto entries = parse_ls_output(out, names, &left_out);
  if (left_out > 0) base::diag(tag, fmt::format("Left out {} entries whose names the plain listing cannot show exactly", left_out));
  return DirListing{decode_lossy(path), std::move(entries), std::nullopt};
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
  if (!first->status.success() && !printed_listing(first->status.code, first->out)) {
    if (first->status.signal != 0 || !refused_options(first->status.code, first->out)) {
      const auto err = child_error_text(*first, kListAttemptLimit, "ls");
      base::diag(tag, fmt::format("Command failed with stderr: {}", base::one_line(err)));
      return std::unexpected(fmt::format("WSL ls command failed: {}", err));
    }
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
  auto listing = answer(tag, expanded, done->out, names);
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
  auto first = run(ssh_ls_command(expanded, true));
  if (!first) {
    base::diag(tag, fmt::format("SSH command failed after {:.2f}s: {}", seconds_since(started), base::one_line(first.error())));
    return std::unexpected(fmt::format("Failed to execute ssh ls command: {}", first.error()));
  }
  if (first->timed_out) {
    base::diag(tag, "SSH command timed out after 10 seconds");
    return std::unexpected(std::string(transfer::kHostSilent));
  }
  base::diag(tag, fmt::format("SSH command completed in {:.2f}s, status: {}", seconds_since(started), status_text(*first)));
  auto ls = BQ_TRY(whole_or_refused(tag, *first));
  LsNames names = LsNames::Escaped;
  if (ls.code != 0 && !printed_listing(ls.code, ls.out)) {
    if (!refused_options(ls.code, ls.out)) return std::unexpected(ls_failed(tag, *first));
    base::diag(tag, "--time-style=long-iso failed, retrying without it");
    auto retry = run(ssh_ls_command(expanded, false));
    // A second attempt that never ran or never ended has nothing to say; the first one's text does.
    if (!retry || retry->timed_out) return std::unexpected(ls_failed(tag, *first));
    ls = BQ_TRY(whole_or_refused(tag, *retry));
    if (ls.code != 0) return std::unexpected(ls_failed(tag, *retry));
    names = LsNames::Plain;
  }
  const std::string& out = ls.out;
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
  auto listing = answer(tag, expanded, out, names);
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
