#pragma once
// `filer_open_file`: a copy of a pane's file in the opened-files directory, recorded in the
// registry, then handed to the desktop's program for its type. The copy is 0600 in a 0700 hash
// directory, written under a partial name and renamed into place whole, and never executed. While a
// copy holds an edit that was not sent back, opening it again shows that copy as it is.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "filer/pane_route.hpp"
#include "filer/open_file_watcher.hpp"
#include "lib/command_table.hpp"

namespace bq::filer {

// The last component of a pane path: "/" and "\" both separate, trailing separators and "."
// components are skipped; nothing for a root, an empty path or one ending in "..".
std::optional<std::string> remote_last_component(std::string_view path);

// <dir>/<hex SHA-256 of the key>/<sanitised name>; the key is "host:path" for a remote pane (an
// absent host counts as empty) and the path alone for others.
std::filesystem::path opened_file_temp_path(const std::filesystem::path& dir, std::optional<transfer::PaneSide> side,
                                            std::string_view remote_path, const std::optional<std::string>& host,
                                            std::string_view file_name);

[[nodiscard]] std::expected<void, std::string> filer_open_file(OpenFileWatcher& registry, const PaneTarget& target,
                                                               const std::string& remote_path,
                                                               const BackendReader& read_backend,
                                                               lib::CallContext* ctx = nullptr);

}  // namespace bq::filer
