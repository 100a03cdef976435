#pragma once
// Creating and deleting a folder of the session tree: a directory below ~/.ssh with its own
// "config", included from its parent's config by one Include line.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "ssh_hosts/input_records.hpp"

namespace bq::ssh_hosts {

class SshWatcher;

inline constexpr std::string_view kFolderExistsMessage = "Folder '{}' already exists";
inline constexpr std::string_view kInvalidFolderPathMessage = "Invalid folder path";

// add_session_folder: the directory (0700) and an empty config (0600), then the Include line in
// the parent file through the shared insert. An existing folder config is never overwritten.
[[nodiscard]] std::expected<void, std::string> add_session_folder(const AddSessionFolderInput& input,
                                                                 SshWatcher* watcher = nullptr);

// delete_session_folder: the folder's hosts and those of every file in it that another Include
// reads go to config-trash (each block once), every Include into it leaves the files below ~/.ssh
// that hold it, and its directory, keys and all, moves to ~/.ssh/.trash/<name>-<UTC time>. Refused
// with nothing changed while a host outside it still reads, runs or opens a file in it, or when an
// Include into it stands in a file outside ~/.ssh.
[[nodiscard]] std::expected<void, std::string> delete_session_folder(const DeleteSessionFolderInput& input,
                                                                    SshWatcher* watcher = nullptr);

}  // namespace bq::ssh_hosts
