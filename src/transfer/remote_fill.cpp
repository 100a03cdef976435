#include "transfer/remote_fill.hpp"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "transfer/written_over.hpp"

namespace bq::transfer {
namespace {

// The identity of the file a path leads to, after links: "device:inode" from GNU or busybox
// `stat -c` or BSD `stat -f`, the inode from `ls -i` where there is neither. Empty when nothing is
// there. Both steps of one host ask the same tools, so their answers compare.
constexpr std::string_view kIdentity =
    "bq_id() { stat -L -c %d:%i -- \"$1\" 2>/dev/null || stat -L -f %d:%i -- \"$1\" 2>/dev/null || "
    "{ set -- $(ls -Lid -- \"$1\" 2>/dev/null) && [ -n \"${1:-}\" ] && printf '%s\\n' \"$1\"; }; }; ";

// The fill. @T@ the target, @S@ the staged copy, @W@ the identity decided on, @O@ what runs when
// nothing was decided. The open target is written through /proc/self/fd/3 where the host has it
// (each `dd` then opens the very file the shell opened, whatever the name leads to by then), else
// by name, checked before every block. The length is `ls -l`'s: nothing of the old file is read.
// Blocks of 64 KiB, 4 MiB to a `dd`, a progress line after each.
constexpr std::string_view kFill = R"~(bq_t=@T@; bq_s=@S@; bq_w=@W@; )~"
    R"~(bq_in_part() { trap - EXIT; printf '%s\n' '@MARK@'; printf '%s\n' "$(bq_words)" >&2; exit 1; }; )~"
    R"~(bq_words() { printf '%s: the file was written over only in part; the whole new copy is at %s' "$bq_t" "$bq_s"; }; )~"
    R"~(bq_len() { set -- $(ls -Lln -- "$1" 2>/dev/null); case ${5:-x} in *[!0-9]*) return 1;; esac; printf '%s\n' "$5"; }; )~"
    R"~(bq_same() { [ "$(bq_id "$bq_f")" = "$bq_w" ]; }; )~"
    R"~(bq_put() { bq_e=$(dd if="$bq_s" of="$bq_f" bs="$3" skip="$1" seek="$1" count="$2" conv=notrunc 2>&1) && return 0; )~"
    R"~(bq_r=$(printf '%s\n' "$bq_e" | sed -n 's/^dd: .*: //p' | sed -n 1p); return 1; }; )~"
    R"~(bq_next() { bq_same || bq_in_part; bq_put "$@"; }; )~"
    R"~(if [ -L "$bq_t" ] && [ ! -e "$bq_t" ]; then printf '%s: %s\n' "$bq_t" '@NOTHING@' >&2; exit 1; )~"
    R"~(elif [ -z "$bq_w" ]; then @O@; )~"
    R"~(elif [ ! -f "$bq_t" ]; then )~"
    R"~(printf '%s: %s\n' "$bq_t" 'another entry was put there while the new content was copied; nothing was written over' >&2; exit 1; )~"
    R"~(elif [ ! -w "$bq_t" ]; then printf '%s: Permission denied\n' "$bq_t" >&2; exit 1; )~"
    R"~(else )~"
    R"~(if [ -r "$bq_t" ]; then { command exec 3<>"$bq_t"; } 2>/dev/null; else { command exec 3>>"$bq_t"; } 2>/dev/null; fi || )~"
    R"~({ printf '%s: %s\n' "$bq_t" 'it could not be opened for writing' >&2; exit 1; }; )~"
    R"~(if [ -e /proc/self/fd/3 ]; then bq_f=/proc/self/fd/3; else bq_f=$bq_t; fi; )~"
    R"~(bq_same || { printf '%s: %s\n' "$bq_t" 'another file was put there while the new content was copied; nothing was written over' >&2; exit 1; }; )~"
    R"~(bq_o=$(bq_len "$bq_f") && bq_n=$(bq_len "$bq_s") || )~"
    R"~({ printf '%s: %s\n' "$bq_t" 'its length could not be read; nothing was written over' >&2; exit 1; }; )~"
    R"~(if [ "$bq_n" -gt "$bq_o" ]; then )~"
    R"~(bq_a=$(( (bq_o + 65535) / 65536 * 65536 )); if [ "$bq_a" -gt "$bq_n" ]; then bq_a=$bq_n; fi; bq_ok=1; )~"
    R"~(if [ "$bq_a" -gt "$bq_o" ]; then bq_next "$bq_o" $((bq_a - bq_o)) 1 || bq_ok=0; fi; )~"
    R"~(bq_b=$((bq_a / 65536)); bq_z=$(( (bq_n + 65535) / 65536 )); )~"
    R"~(while [ "$bq_ok" = 1 ] && [ "$bq_b" -lt "$bq_z" ]; do bq_next "$bq_b" 64 65536 || bq_ok=0; bq_b=$((bq_b + 64)); echo "bq-fill $bq_b"; done; )~"
    R"~(if [ "$bq_ok" != 1 ]; then dd if=/dev/null of="$bq_f" bs=1 seek="$bq_o" 2>/dev/null; )~"
    R"~(printf '%s: %s\n' "$bq_t" "${bq_r:-the file could not grow to the new length}" >&2; exit 1; fi; )~"
    R"~(fi; )~"
    R"~(echo '@MARK@'; )~"
    R"~(bq_m=$bq_o; if [ "$bq_n" -lt "$bq_m" ]; then bq_m=$bq_n; fi; bq_b=0; bq_z=$(( (bq_m + 65535) / 65536 )); )~"
    R"~(while [ "$bq_b" -lt "$bq_z" ]; do bq_next "$bq_b" 64 65536 || bq_in_part; bq_b=$((bq_b + 64)); echo "bq-fill $bq_b"; done; )~"
    R"~(if [ "$bq_n" -lt "$bq_o" ]; then dd if=/dev/null of="$bq_f" bs=1 seek="$bq_n" 2>/dev/null || bq_in_part; fi; )~"
    R"~([ "$(bq_len "$bq_f")" = "$bq_n" ] || bq_in_part; )~"
    R"~(exec 3>&-; rm -f -- "$bq_s"; )~"
    R"~(fi)~";

// `text` with each @NAME@ of `words` put in, in one pass: what is put in is never read again for
// tokens (a path may hold "@T@").
std::string filled(std::string_view text, const std::vector<std::pair<std::string_view, std::string_view>>& words) {
  std::string out;
  while (!text.empty()) {
    const auto at = text.find('@');
    out += text.substr(0, at);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at);
    bool matched = false;
    for (const auto& [token, with] : words) {
      if (!text.starts_with(token)) continue;
      out += with;
      text.remove_prefix(token.size());
      matched = true;
      break;
    }
    if (!matched) {
      out += '@';
      text.remove_prefix(1);
    }
  }
  return out;
}

}  // namespace

std::string decide_target_into(const std::string& var, const std::string& to) {
  return fmt::format("{}if [ -f {} ]; then {}=$(bq_id {}); else {}=; fi; ", kIdentity, to, var, to, var);
}

std::string decide_target_script(const std::string& to) {
  return decide_target_into("bq_d", to) + fmt::format("printf '%s%s\\n' '{}' \"$bq_d\"", kDecidedMarker);
}

std::string write_over_script(const std::string& to, const std::string& from, const std::string& otherwise,
                              const std::string& decided) {
  const auto script = filled(kFill, {{"@MARK@", kFillOverMarker},
                                     {"@NOTHING@", kLinkNamesNothing},
                                     {"@O@", otherwise},
                                     {"@W@", decided},
                                     {"@S@", from},
                                     {"@T@", to}});
  return std::string(kIdentity) + script;
}

}  // namespace bq::transfer
