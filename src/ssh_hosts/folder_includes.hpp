#pragma once
// Before a folder's directory goes: every Include line outside it that reads files in it. A word that
// reads only the folder's files (its own config, another file in it, a pattern below it) leaves its
// line; a pattern that also reads files elsewhere stays and simply stops matching the folder's. The
// hosts of every file in the folder that such a word reads go to the trash with the folder's own.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "ssh_hosts/reference_rewrites.hpp"

namespace bq::ssh_hosts {

struct FolderIncludes {
  std::vector<FileRewrite> rewrites;                // files outside the folder, their Include words into it removed
  std::vector<std::filesystem::path> files_read;    // files in the folder that Include lines outside it read
};

// `parent` is always among the files read and rewritten. Fails with the read errors, or with
// base::Msg::OutsideIncludeIntoFolder when a word to remove stands in a file outside ~/.ssh.
[[nodiscard]] std::expected<FolderIncludes, std::string> plan_folder_include_removal(const std::filesystem::path& parent,
                                                                                    const std::filesystem::path& dir,
                                                                                    const std::filesystem::path& home);

}  // namespace bq::ssh_hosts
