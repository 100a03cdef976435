/*
 * Builds command text and runs none of it. The delete and rename scripts first store their quoted
 * operands in shell variables, so the tests and the final command see the same path. The separate
 * check on delete targets judges a path only as it is written, while the delete script resolves a
 * directory where it runs.
 */
#include "filer/entry_scripts.hpp"

#include <fmt/format.h>

#include "filer/shell_quote.hpp"
#include "base/one_line.hpp"

namespace bq::filer {

std::string mkdir_command(const ShellRoute& route, std::string_view path) {
  return "mkdir -p -- " + route.word(path);
}

std::string touch_command(const ShellRoute& route, std::string_view path) { return "touch -- " + route.word(path); }

std::string delete_command(const ShellRoute& route, std::string_view path) {
  // `-e` follows links, so a dangling link counts as present only through `-L`. For a real
  // directory, `cd -P` and `pwd -P` give the physical path: /home/u/../u becomes /home/u and so
  // matches the home directory. A directory that cannot be entered ends the script with 1.
  return fmt::format(
      "p={}; "
      "if [ ! -e \"$p\" ] && [ ! -L \"$p\" ]; then printf '%s: No such file or directory\\n' \"$p\" >&2; exit 1; fi; "
      "if [ -d \"$p\" ] && [ ! -L \"$p\" ]; then "
      "r=$(CDPATH= cd -P -- \"$p\" && pwd -P) || exit 1; h=$(CDPATH= cd -P ~ 2>/dev/null && pwd -P); "
      "if [ \"$r\" = / ] || [ \"$r\" = \"$h\" ]; then printf '%s\\n' '{}' >&2; exit 1; fi; fi; "
      "rm -rf -- \"$p\"",
      route.word(path), kRefuseRootOrHome);
}

std::string rename_command(const ShellRoute& route, std::string_view from, std::string_view to) {
  return fmt::format(
      "o={}; n={}; "
      "if [ -e \"$n\" ] || [ -L \"$n\" ]; then printf '%s: File exists\\n' \"$n\" >&2; exit 1; fi; "
      "mv -- \"$o\" \"$n\"",
      route.word(from), route.word(to));
}

std::string chmod_command(const ShellRoute& route, std::string_view mode, std::string_view path) {
  return fmt::format("chmod -- {} {}", quote_word(mode), route.word(path));
}

std::string chown_command(const ShellRoute& route, std::string_view owner, std::string_view path) {
  return fmt::format("chown -- {} {}", quote_word(owner), route.word(path));
}

bool dangerous_delete_target(std::string_view path) {
  if (path.find_first_not_of('/') == std::string_view::npos) return true;  // "" and the root
  if (path == "~" || path == "." || path == "..") return true;
  // "a/b/" leaves an empty last part and "a/.." leaves "..", so both are refused; "a/b" leaves "b"
  // and passes.
  const auto slash = path.rfind('/');
  const auto last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return last.empty() || last == "." || last == "..";
}

std::string dangerous_delete_error(std::string_view path) {
  return fmt::format("Refusing to delete \"{}\": the root, the home directory and paths without a final name are never deleted",
                     base::one_line(path));
}

}  // namespace bq::filer
