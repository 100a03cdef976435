#include "filer/paste_items.hpp"

#include <fmt/format.h>

#include "filer/entry_route.hpp"
#include "filer/hidden_name.hpp"
#include "filer/paste_plan.hpp"
#include "filer/shell_quote.hpp"
#include "filer/shell_route.hpp"
#include "filer/text.hpp"
#include "filer/work_stop.hpp"
#include "base/try.hpp"
#include "transfer/api.hpp"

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

// What takes the target's place where nothing is written through: a link there goes first, since
// `mv` would move into the folder it names.
constexpr const char* kReplaceEntry = R"(if [ -L "$2" ]; then rm -f -- "$2" || exit 1; fi; mv -f -- "$p" "$2")";

// Places $1 at $2 as `cp -R -P` would, but never writes into what is there: each file, link or new
// folder is copied under the hidden name $3 beside its target, then put in its place, so a full disk
// or a killed copy leaves the old entry whole and nothing shortened; a folder already there is
// merged into entry by entry. A file written over stays the file it was, written through a link;
// which file that is, is decided before the copy begins (transfer/remote_fill).
// Run by `sh` on the host, whatever the login shell: its globs that match nothing stay as written
// and are skipped.
const std::string& place_script() {
  static const std::string script = std::string(R"(k=$3
bq_place() (
  if [ -d "$1" ] && [ ! -L "$1" ] && [ -d "$2" ] && [ ! -L "$2" ]; then
    for e in "$1"/* "$1"/.[!.]* "$1"/..?*; do
      if [ -e "$e" ] || [ -L "$e" ]; then bq_place "$e" "$2/${e##*/}" || exit 1; fi
    done
    exit 0
  fi
  if [ -d "$2" ] && [ ! -L "$2" ]; then printf '%s: cannot overwrite a folder with a file
' "$2" >&2; exit 1; fi
  if [ -d "$1" ] && [ ! -L "$1" ] && [ -e "$2" ] && [ ! -L "$2" ]; then
    printf '%s: cannot overwrite a file with a folder
' "$2" >&2; exit 1
  fi
  p=${2%/*}/$k
  if [ -e "$p" ] || [ -L "$p" ]; then printf '%s: a hidden name the copy needs is taken
' "$p" >&2; exit 1; fi
  )") + transfer::decide_target_into("bq_d", "\"$2\"") + R"(
  trap 'rm -rf -- "$p"' EXIT
  trap 'exit 1' HUP INT TERM
  cp -R -P -- "$1" "$p" || exit 1
  if [ -f "$p" ] && [ ! -L "$p" ]; then
    )" + transfer::write_over_script("\"$2\"", "\"$p\"", kReplaceEntry, "\"$bq_d\"") + R"(
  else
    )" + kReplaceEntry + R"(
  fi
)
bq_place "$1" "$2")";
  return script;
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
  return paste_guard(route, source, dest, target) +
         "if [ ! -d \"$d\" ]; then if [ -e \"$d\" ]; then w='Not a directory'; else w='No such file or directory'; fi; "
         "printf '%s: %s\\n' \"$d\" \"$w\" >&2; exit 1; fi; " +
         fmt::format("sh -c {} sh \"${{s%/}}\" \"$t\" {}", quote_word(place_script()), quote_word(fresh_hidden_name("part")));
}

// `mv` renames within one filesystem, but across two it copies and then deletes, and the copy
// writes over the file it replaces: one that runs out of room leaves that file cut short. A move to
// another filesystem is therefore refused, as a rename refuses it on the other routes. The device
// numbers come from GNU or busybox `stat -c`, or BSD `stat -f`; a host with neither is left to `mv`.
constexpr std::string_view kSameFilesystemCheck =
    "if stat -c %d / >/dev/null 2>&1; then sf=-c; else sf=-f; fi; "
    "sv=$(stat $sf %d -- \"$s\" 2>/dev/null); dv=$(stat $sf %d -- \"$d/.\" 2>/dev/null); "
    "if [ -n \"$sv\" ] && [ -n \"$dv\" ] && [ \"$sv\" != \"$dv\" ]; then "
    "printf '%s: %s\\n' \"$s\" 'Refusing to move to another filesystem, where a move is a copy that can fail halfway: "
    "copy it, then delete it' >&2; exit 1; fi; ";

std::string move_command(const ShellRoute& route, const std::string& source, const std::string& dest, const std::string& target) {
  return paste_guard(route, source, dest, target) + std::string(kSameFilesystemCheck) + "mv -- \"$s\" \"$d/\"";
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
