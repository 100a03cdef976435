#pragma once
// Renaming a folder of the session tree, hanging it under another parent file, or both: the
// directory, its Include line, the outside keys its hosts alone use, and every reference below
// ~/.ssh to what moved. All reads and checks come before the first change, and a failure after it
// puts everything back.
#include <expected>
#include <string>
#include <string_view>

#include "ssh_hosts/input_records.hpp"

namespace bq::ssh_hosts {

class SshWatcher;

inline constexpr std::string_view kMoveIntoItselfMessage = "A folder cannot be moved into itself or one of its descendants";

// rename_session_folder.
[[nodiscard]] std::expected<void, std::string> rename_session_folder(const RenameSessionFolderInput& input,
                                                                    SshWatcher* watcher = nullptr);

}  // namespace bq::ssh_hosts
