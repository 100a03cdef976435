#include "filer/paste_items.hpp"

#include <fmt/format.h>

#include "filer/entry_route.hpp"
#include "filer/paste_plan.hpp"
#include "filer/shell_route.hpp"
#include "filer/text.hpp"
#include "filer/work_stop.hpp"
#include "base/try.hpp"

namespace bq::filer {
namespace {

constexpr RouteRules kPasteRules{.pane_id_required = false, .has_external_sftp = false};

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

std::expected<void, std::string> paste(Paste kind, const PaneTarget& target, const std::vector<std::string>& sources,
                                       const std::string& dest, const BackendReader& backend, lib::CallContext* ctx) {
  const auto route = BQ_TRY(open_entry_route(target, kPasteRules, backend, ctx));
  for (const auto& s : sources) {
    if (auto ok = check_operand(s); !ok) return ok;
  }
  if (auto ok = check_operand(dest); !ok) return ok;
  // Every entry is planned, and a refused one refuses the whole paste, before anything is touched.
  const auto plan = BQ_TRY(plan_paste(sources, dest));
  const WorkStop stop(target, ctx);
  return route->paste(kind, plan, trim_destination(dest), stop);
}

}  // namespace

std::string paste_cancelled(Paste kind) { return cancelled_text(kind == Paste::Copy ? "Copy" : "Move"); }

std::expected<void, std::string> paste_each(Paste kind, const std::vector<PasteEntry>& plan, const WorkStop& stop,
                                            const std::function<std::expected<void, std::string>(const PasteEntry&)>& one) {
  for (const auto& e : plan) {
    if (stop.stopped()) return std::unexpected(paste_cancelled(kind));
    if (auto ok = one(e); !ok) return ok;
  }
  return {};
}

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
