#pragma once
// The command lines of the entry commands on the shell routes. Each operand is one word of the
// route's quoting, and `--` ends the options before it, so no name can run anything or be read as an
// option. The checks that `rm` and `mv` lack (a missing entry, the root or the home directory, a
// new name that already exists) run in the same shell, before the change.
#include <string>
#include <string_view>

#include "filer/shell_route.hpp"

namespace bq::filer {

inline constexpr std::string_view kRefuseRootOrHome = "Refusing to delete the root or the home directory";

std::string mkdir_command(const ShellRoute& route, std::string_view path);
std::string touch_command(const ShellRoute& route, std::string_view path);
// A missing entry fails; a directory that is the root or the home directory (links resolved) is
// refused; then `rm -rf`, which removes a link and never what it points to.
std::string delete_command(const ShellRoute& route, std::string_view path);
// An existing new name (file, folder or link, a dangling one included) is refused before the move,
// so the plain `mv` that every host has (BSD's refuses GNU's `-T`) never moves the entry into a
// folder of the new name.
std::string rename_command(const ShellRoute& route, std::string_view from, std::string_view to);
std::string chmod_command(const ShellRoute& route, std::string_view mode, std::string_view path);
std::string chown_command(const ShellRoute& route, std::string_view owner, std::string_view path);

// A path that no delete may name: empty, the root, "~", "." or "..", or one whose last component is
// empty, "." or "..". The home directory is refused where its path is known.
[[nodiscard]] bool dangerous_delete_target(std::string_view path);
std::string dangerous_delete_error(std::string_view path);

}  // namespace bq::filer
