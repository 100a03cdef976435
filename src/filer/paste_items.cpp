#include "filer/paste_items.hpp"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/sys_error.hpp"
#include "filer/paste_plan.hpp"
#include "filer/runners.hpp"
#include "filer/sftp_paste.hpp"
#include "filer/sftp_routes.hpp"
#include "filer/shell_route.hpp"
#include "filer/text.hpp"
#include "filer/work_stop.hpp"
#include "platform/home.hpp"
#include "transfer/api.hpp"
#include "base/try.hpp"

namespace bq::filer {
namespace {

constexpr RouteRules kPasteRules{.pane_id_required = false, .has_external_sftp = false};

enum class Paste { Copy, Move };

// The checks that only the target machine can make, in the shell that then copies or moves: the
// source exists, is not the target itself (`-ef`), and a folder's destination is not inside it.
std::string paste_guard(const ShellRoute& route, const std::string& source, const std::string& dest, const std::string& target) {
  return fmt::format(
      "s={}; d={}; t={}; "
      "if [ ! -e \"$s\" ] && [ ! -L \"$s\" ]; then printf '%s: No such file or directory\\n' \"$s\" >&2; exit 1; fi; "
      "if [ -e \"$t\" ] && [ \"$s\" -ef \"$t\" ]; then printf '%s\\n' 'Refusing to paste an entry onto itself' >&2; exit 1; fi; "
      "if [ -d \"$s\" ] && [ ! -L \"$s\" ]; then "
      "rs=$(CDPATH= cd -P -- \"$s\" && pwd -P) && rd=$(CDPATH= cd -P -- \"$d\" && pwd -P) || exit 1; "
      "case \"$rd/\" in \"$rs\"/*) printf '%s\\n' 'Refusing to paste a folder into itself' >&2; exit 1;; esac; fi; ",
      route.word(source), route.word(dest.empty() ? "/" : dest), route.word(target));
}

std::string cancelled(Paste kind) { return cancelled_text(kind == Paste::Copy ? "Copy" : "Move"); }

std::expected<void, std::string> shell_paste(Paste kind, const ShellRoute& shell, const PasteEntry& e, const std::string& dest,
                                             Work work) {
  const bool copy = kind == Paste::Copy;
  const std::string line = copy ? copy_command(shell, e.source, dest, e.target) : move_command(shell, e.source, dest, e.target);
  auto r = shell.run(line, work);
  const auto what = fmt::format("{} {} failed: ", shell.label(), copy ? "copy" : "move");
  if (!r) return std::unexpected(what + r.error());
  if (r->stopped) return std::unexpected(cancelled(kind));
  if (!r->ok()) return std::unexpected(what + child_error_text(*r, {}));
  return {};
}

std::expected<void, std::string> local_copy(const PasteEntry& e, const std::string& dest, Work work) {
  const std::string source = BQ_TRY(platform::expand_tilde(e.source));
  const std::string dir = BQ_TRY(platform::expand_tilde(dest));
  if (auto ok = check_local_paste(source, dir); !ok) return ok;
  // A link at the target is replaced, as on the shell routes (the user agreed to overwrite it).
  const std::string target = dir + "/" + e.name;
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::unlink(target.c_str()) != 0) {
    return std::unexpected("Local copy failed: " + base::os_error_text(errno));
  }
  // cp -R -P: links are copied as links; --remove-destination: an existing file or link inside a
  // merged folder is replaced, never written through.
  platform::RunOptions options;
  options.stop = work.stop;
  auto r = platform::run_capture({"cp", "-R", "-P", "--remove-destination", "--", source, dir + "/"}, options);
  if (!r) return std::unexpected("Local copy failed: " + r.error());
  if (r->stopped) return std::unexpected(cancelled(Paste::Copy));
  if (!r->ok()) return std::unexpected("Local copy failed: " + child_error_text(*r, {}));
  return {};
}

std::expected<void, std::string> local_move(const PasteEntry& e, const std::string& dest) {
  const std::string source = BQ_TRY(platform::expand_tilde(e.source));
  const std::string dir = BQ_TRY(platform::expand_tilde(dest));
  if (auto ok = check_local_paste(source, dir); !ok) return ok;
  const std::string target = dir + "/" + e.name;
  if (::rename(source.c_str(), target.c_str()) != 0) return std::unexpected("Local move failed: " + base::os_error_text(errno));
  return {};
}

std::expected<void, std::string> builtin_paste(Paste kind, const Route& route, const std::vector<PasteEntry>& plan,
                                               const std::string& dest, lib::CallContext* ctx, const WorkStop& stop) {
  // cancel_transfer and the pane's close stop a paste at once, however far the tree goes on.
  const sftp::PaneWorkScope work(sftp::transfer_cancel_flags(), route.pane_id.value_or(0));
  const auto session = BQ_TRY(pane_sftp_session(route, ctx));
  auto& client = session->client();
  const auto leftovers = ctx ? ctx->shared_state<transfer::RemoteLeftovers>() : nullptr;
  ReplaceWith replace{.posix_rename = client.extensions().posix_rename};
  if (leftovers) replace.left_behind = [leftovers, host = route.host](const std::string& path) { leftovers->remember(host, path); };
  if (kind == Paste::Move) return sftp_move_entries(client, plan, dest, replace);
  auto copied = sftp_copy_entries(client, plan, dest, replace, stop.work());
  if (!copied && stop.stopped()) return std::unexpected(cancelled(kind));
  return copied;
}

std::expected<void, std::string> paste(Paste kind, const PaneTarget& target, const std::vector<std::string>& sources,
                                       const std::string& dest, const BackendReader& backend, lib::CallContext* ctx) {
  const Route route = BQ_TRY(transfer::choose_route(target, kPasteRules, backend));
  for (const auto& s : sources) {
    if (auto ok = check_operand(s); !ok) return ok;
  }
  if (auto ok = check_operand(dest); !ok) return ok;
  // Every entry is planned, and a refused one refuses the whole paste, before anything is touched.
  const auto plan = BQ_TRY(plan_paste(sources, dest));
  const std::string trimmed = trim_destination(dest);
  const WorkStop stop(target, ctx);
  if (route.kind == RouteKind::BuiltinSftp) return builtin_paste(kind, route, plan, trimmed, ctx, stop);
  for (const auto& e : plan) {
    if (stop.stopped()) return std::unexpected(cancelled(kind));
    std::expected<void, std::string> ok;
    if (route.kind == RouteKind::Local) ok = kind == Paste::Copy ? local_copy(e, trimmed, stop.work()) : local_move(e, trimmed);
    else ok = shell_paste(kind, ShellRoute::of(route), e, trimmed, stop.work());
    if (!ok) return ok;
  }
  return {};
}

}  // namespace

std::string copy_command(const ShellRoute& route, const std::string& source, const std::string& dest, const std::string& target) {
  // An existing link at the target is removed first, so the copy never writes through it.
  return paste_guard(route, source, dest, target) + "if [ -L \"$t\" ]; then rm -f -- \"$t\" || exit 1; fi; cp -R -P -- \"$s\" \"$d/\"";
}

std::string move_command(const ShellRoute& route, const std::string& source, const std::string& dest, const std::string& target) {
  return paste_guard(route, source, dest, target) + "mv -- \"$s\" \"$d/\"";
}

std::expected<void, std::string> filer_copy_items(const PaneTarget& target, const std::vector<std::string>& sources,
                                                  const std::string& dest, const BackendReader& backend, lib::CallContext* ctx) {
  return paste(Paste::Copy, target, sources, dest, backend, ctx);
}

std::expected<void, std::string> filer_move_items(const PaneTarget& target, const std::vector<std::string>& sources,
                                                  const std::string& dest, const BackendReader& backend, lib::CallContext* ctx) {
  return paste(Paste::Move, target, sources, dest, backend, ctx);
}

}  // namespace bq::filer
