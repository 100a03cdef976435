#pragma once
// Reading config files and finding them on disk, for the ~/.ssh tree tools.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "connection_backend/ssh_config/api.hpp"

namespace bq::ssh_hosts {

// The whole file as UTF-8 text; no byte-order mark or line end is changed. The resolver's reader.
using connection_backend::read_utf8_file;

// Appends every non-directory entry named exactly "config" below `directory`, in listing order.
// Links to directories are not followed, and directories whose name begins with "." (a repository,
// the folder trash) are not entered. A missing directory appends nothing. Fails with "Failed to read
// dir {}: {}" or "Failed to read dir entry: {}"; files found before the error stay in the list.
[[nodiscard]] std::expected<void, std::string> find_config_files(const std::filesystem::path& directory,
                                                                std::vector<std::filesystem::path>& files);
// The same walk, skipping every error silently.
void collect_config_files(const std::filesystem::path& directory, std::vector<std::filesystem::path>& files);

}  // namespace bq::ssh_hosts
