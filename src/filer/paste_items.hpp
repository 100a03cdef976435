#pragma once
// Copy and move of clipboard entries into a folder of a file pane: both ends lie on the pane's one
// machine. Links are recreated as links and never followed; no entry goes onto itself or into its
// own subtree; a failing `cp` or `mv` is an error.
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "filer/entry_route.hpp"
#include "filer/pane_route.hpp"
#include "filer/shell_route.hpp"

namespace bq::filer {

// `ctx` opens the pane's built-in SFTP session on that route.
[[nodiscard]] std::expected<void, std::string> filer_copy_items(const PaneTarget& target, const std::vector<std::string>& sources,
                                                                const std::string& dest, const BackendReader& backend,
                                                                lib::CallContext* ctx);
[[nodiscard]] std::expected<void, std::string> filer_move_items(const PaneTarget& target, const std::vector<std::string>& sources,
                                                                const std::string& dest, const BackendReader& backend,
                                                                lib::CallContext* ctx);

// What a stopped paste answers: "Copy cancelled" or "Move cancelled".
std::string paste_cancelled(Paste kind);
// `one` for each entry in order until one fails; a set `stop` ends it between two entries.
[[nodiscard]] std::expected<void, std::string> paste_each(Paste kind, const std::vector<PasteEntry>& plan, const WorkStop& stop,
                                                          const std::function<std::expected<void, std::string>(const PasteEntry&)>& one);

// The shell routes' command lines for one entry (tests read them).
std::string copy_command(const ShellRoute& route, const std::string& source, const std::string& dest, const std::string& target);
std::string move_command(const ShellRoute& route, const std::string& source, const std::string& dest, const std::string& target);

}  // namespace bq::filer
