/*
 * Carries out a pane's entry operations as shell command lines, through the local WSL-style shell
 * or over SSH. A step typically asks ready() first, joins folder and name, builds one command line
 * and turns the child's result into a sentence for the user. Making a folder or file also needs a
 * marker in the output, since an exit status of 0 does not prove that the command ran. Deletes and
 * pastes run without a time limit and end early through their stop flag. Listing, stamping and
 * fetching differ by route: the WSL one goes to local files, the SSH one to the host.
 */
#include "filer/shell_entry_route.hpp"

#include <fmt/format.h>

#include "base/diag.hpp"
#include "base/messages.hpp"
#include "base/one_line.hpp"
#include "base/try.hpp"
#include "filer/conflict_checks.hpp"
#include "filer/entry_routes.hpp"
#include "filer/entry_scripts.hpp"
#include "filer/fetch_copy.hpp"
#include "filer/list_dir.hpp"
#include "filer/open_file.hpp"
#include "filer/paste_items.hpp"
#include "filer/runners.hpp"
#include "filer/sftp_routes.hpp"
#include "filer/shell_quote.hpp"
#include "transfer/api.hpp"

namespace bq::filer {
namespace {

// For steps whose output means nothing to the caller: the text is dropped and just the error is
// passed on.
EntryRoute::Result done(std::expected<std::string, std::string> step) {
  if (!step) return std::unexpected(std::move(step).error());
  return {};
}

// Printed by a step once what it made is there: a server that answers success without running the
// command (an SFTP server as the account's forced command exits 0) prints nothing.
constexpr std::string_view kMadeMarker = "bq-made-9c2e";
constexpr std::string_view kIsFolder = "Is a directory";

// `command`, then `check` of its result, then the marker.
std::string confirmed(const std::string& command, const std::string& check) {
  // The && chain prints the marker only when the command and the check both exit with 0; otherwise
  // the line exits non-zero and the step reports that failure.
  return fmt::format("{} && {} && echo {}", command, check, kMadeMarker);
}

// Searches the whole output instead of comparing it, so text that a login script prints around the
// marker does no harm.
EntryRoute::Result made(const ShellRoute& shell, std::string_view op, const std::string& out, const std::string& path) {
  if (out.find(kMadeMarker) != std::string::npos) return {};
  return std::unexpected(fmt::format("{} {} failed: {}", shell.label(), op, base::text(base::Msg::RemoteCommandNoEffect, path)));
}

// "", "." and ".." name the folder itself or its parent: `mkdir -p` and `touch` would answer success
// and make nothing, where the local and built-in routes fail as these words say.
EntryRoute::Result refuse_no_name(const ShellRoute& shell, std::string_view op, const std::string& name, const std::string& joined,
                                  std::string_view why) {
  // The marker could not catch these: ".." in "/srv" joins to "/srv/..", which exists, so the
  // check would pass although nothing was made.
  if (name.empty() || name == "." || name == "..") {
    return std::unexpected(fmt::format("{} {} failed: {}: {}", shell.label(), op, base::one_line(joined), why));
  }
  return {};
}

// Two failures are told apart: the child did not start or exited non-zero, which step words
// itself, and the child exited with 0 without the marker, which made() reports.
EntryRoute::Result confirmed_step(const ShellRoute& shell, std::string_view op, const std::string& command,
                                  const std::string& check, const std::string& path) {
  auto out = shell.step(op, confirmed(command, check));
  if (!out) return std::unexpected(std::move(out).error());
  return made(shell, op, *out, path);
}

std::expected<void, std::string> shell_paste(Paste kind, const ShellRoute& shell, const PasteEntry& e, const std::string& dest,
                                             Work work) {
  const bool copy = kind == Paste::Copy;
  const std::string line = copy ? copy_command(shell, e.source, dest, e.target) : move_command(shell, e.source, dest, e.target);
  auto r = shell.run(line, work);
  const auto what = fmt::format("{} {} failed: ", shell.label(), copy ? "copy" : "move");
  if (!r) return std::unexpected(what + r.error());
  // Asked before the exit status, so a child ended by the user's cancel is reported as cancelled
  // and not as a failed copy or move.
  if (r->stopped) return std::unexpected(paste_cancelled(kind));
  if (!r->ok()) return std::unexpected(what + child_error_text(*r, {}));
  return {};
}

// Keeps the base class's ready(), which accepts every step, so the inherited operations start
// without a probe.
class WslEntryRoute final : public ShellEntryRoute {
public:
  WslEntryRoute() : ShellEntryRoute(ShellRoute::wsl()) {}
  std::expected<DirListing, std::string> list(const std::string& path) override { return wsl_list_dir_impl(path); }
  // The WSL-style shell's files are this machine's: read directly.
  Stamp stamp(const std::string& path) override { return local_stamp(transfer::local_path_for_wsl(path)); }
  Result fetch(const std::string& remote, const std::filesystem::path& partial) override {
    return fetch_local_copy(transfer::local_path_for_wsl(remote), partial);
  }
  Result touch(const std::string& path, const std::string& name) override {
    const auto joined = join_remote_path(path, name);
    if (auto ok = refuse_no_name(shell_, "touch", name, joined, kIsFolder); !ok) return ok;
    // The check uses the route's own quoting: "~" and "a.txt" join to "~/a.txt", and word() leaves
    // "~/" outside the quotes for the shell to expand. Quoted whole, the check would look for a
    // folder named "~".
    return confirmed_step(shell_, "touch", touch_command(shell_, joined), "test -e " + shell_.word(joined), joined);
  }
};

}  // namespace

EntryRoute::Result ShellEntryRoute::make_dir(const std::string& path, const std::string& name) {
  if (auto ok = ready(); !ok) return ok;
  const auto joined = join_remote_path(path, name);
  if (auto ok = refuse_no_name(shell_, "mkdir", name, joined, "File exists"); !ok) return ok;
  return confirmed_step(shell_, "mkdir", mkdir_command(shell_, joined), "test -d " + shell_.word(joined), joined);
}

// Goes through work_step because a large tree may take longer than the limit of an ordinary step.
EntryRoute::Result ShellEntryRoute::remove(const std::string& path, const WorkStop& stop) {
  if (auto ok = ready(); !ok) return ok;
  return shell_.work_step("rm", delete_command(shell_, path), stop.work(), cancelled_text("Delete"));
}

EntryRoute::Result ShellEntryRoute::rename(const std::string& path, const std::string& old_name, const std::string& new_name) {
  if (auto ok = ready(); !ok) return ok;
  return done(shell_.step("mv", rename_command(shell_, join_remote_path(path, old_name), join_remote_path(path, new_name))));
}

// The two changes are separate commands and not undone: when chmod fails, chown is not tried, and
// when chown fails, the new mode stays. A missing mode or a missing or empty owner skips its
// command.
EntryRoute::Result ShellEntryRoute::chmod(const std::string& path, const std::optional<std::string>& mode,
                                          const std::optional<std::string>& owner) {
  if (auto ok = ready(); !ok) return ok;
  if (mode) {
    if (auto ok = done(shell_.step("chmod", chmod_command(shell_, *mode, path))); !ok) return ok;
  }
  if (!owner || owner->empty()) return {};
  return done(shell_.step("chown", chown_command(shell_, *owner, path)));
}

std::expected<std::vector<bool>, std::string> ShellEntryRoute::exist(const std::vector<ExistenceTest>& tests) {
  if (auto ok = ready(); !ok) return std::unexpected(std::move(ok).error());
  return run_existence_tests(&shell_, tests);
}

// The shell is asked once for the whole plan; after that each entry gets its own command line, all
// sharing the same stop flag.
EntryRoute::Result ShellEntryRoute::paste(Paste kind, const std::vector<PasteEntry>& plan, const std::string& dest,
                                          const WorkStop& stop) {
  if (auto ok = ready(); !ok) return ok;
  return paste_each(kind, plan, stop, [&](const PasteEntry& e) { return shell_paste(kind, shell_, e, dest, stop.work()); });
}

// Lends the check a way to run its script on this route's host; the verdict itself is made in
// require_shell_on_sftp_paths.
EntryRoute::Result SshEntryRoute::ready() {
  // On the pane's shared connection: the probe's login is the one its next steps use.
  return transfer::require_shell_on_sftp_paths(ctx_, route_, [this](const std::string& script, const std::string& input) {
    return run_ssh(route_.host, script, transfer::kShellProbeLimit, {.input = input});
  });
}

std::expected<DirListing, std::string> SshEntryRoute::list(const std::string& path) {
  // A connection kept from a listing under the "sftp" backend leaves before anything else happens.
  if (route_.pane_id) forget_external_sftp_connection(ctx_, *route_.pane_id);
  // By now the external connection is gone, even when the shell is refused here.
  if (auto ok = ready(); !ok) return std::unexpected(std::move(ok).error());
  return ssh_list_dir_impl(route_.host, path);
}

EntryRoute::Result SshEntryRoute::touch(const std::string& path, const std::string& name) {
  constexpr std::string_view tag = "sftp_touch_impl";
  if (auto ok = ready(); !ok) return ok;
  const std::string joined = join_remote_path(path, name);
  if (auto ok = refuse_no_name(shell_, "touch", name, joined, kIsFolder); !ok) return ok;
  base::diag(tag, fmt::format("host={}, path={}, name={}, new_file_path={}", base::one_line(route_.host),
                             base::one_line(path), base::one_line(name), base::one_line(joined)));
  // Uses run instead of confirmed_step because the log line below needs the exit status and error
  // text, on success too.
  auto r = shell_.run(confirmed(touch_command(shell_, joined), "test -e " + shell_.word(joined)), kStepLimit);
  if (!r) return std::unexpected(fmt::format("Failed to execute ssh touch: {}", r.error()));
  const std::string err = child_error_text(*r, kStepLimit, "touch");
  base::diag(tag, fmt::format("status={}, stderr={}", platform::describe(r->status), base::one_line(err)));
  if (!r->ok()) return std::unexpected(fmt::format("SSH touch failed: {}", err));
  // Exit status 0 alone is not enough; the marker must be there as well.
  return made(shell_, "touch", r->out, joined);
}

Stamp SshEntryRoute::stamp(const std::string& path) {
  if (auto ok = ready(); !ok) return std::unexpected(std::move(ok).error());
  return shell_stamp(shell_, path);
}

EntryRoute::Result SshEntryRoute::fetch(const std::string& remote, const std::filesystem::path& partial) {
  if (auto ok = ready(); !ok) return ok;
  // What the copy must come to: scp has been seen to exit 0 with a file cut short.
  const auto want = shell_stamp(shell_, remote);
  // Two levels: an error here means that the stamp could not be asked for, while an empty value
  // inside a good answer means no such file and is handled after the copy.
  if (!want) return std::unexpected(want.error());
  if (auto fetched = fetch_scp_copy(route_.host, remote, partial); !fetched) return fetched;
  if (!*want) return {};  // scp found a file that `stat` did not: nothing to compare
  const auto got = BQ_TRY(transfer::local_file_sizes(partial));
  // Holds the size taken before the copy against what lies in partial, so a file of 1000 bytes
  // that arrived with 600 is noticed. A path without a last component is named whole in the
  // message.
  return transfer::check_copy({{"", (*want)->size}}, got, remote_last_component(remote).value_or(remote));
}

std::unique_ptr<EntryRoute> wsl_entry_route() { return std::make_unique<WslEntryRoute>(); }

// The route is copied into the new object, but ctx is kept as a plain pointer and must outlive it.
std::unique_ptr<EntryRoute> ssh_entry_route(const Route& route, lib::CallContext* ctx) {
  return std::make_unique<SshEntryRoute>(route, ctx);
}

}  // namespace bq::filer
