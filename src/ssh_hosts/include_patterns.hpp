#pragma once
// A folder rename or move against the Include patterns that read it by a wildcard
// ("Include ~/.ssh/f*/config"). Such a pattern is no path into the folder, so nothing rewrites it:
// the move is allowed only when every pattern reads the same files, in the same order, afterwards.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "ssh_hosts/reference_rewrites.hpp"

namespace bq::ssh_hosts {

// Refused in words, naming the line and its file, when an Include word of a file ssh reads that no
// rewrite follows (its fixed part does not lie in `dir`) would no longer find a file of the folder
// once `dir` is `new_dir`, would start to find one, or would read them in another order.
[[nodiscard]] std::expected<void, std::string> check_include_patterns_follow(const std::vector<ConfigText>& files,
                                                                            const std::filesystem::path& dir,
                                                                            const std::filesystem::path& new_dir,
                                                                            const std::filesystem::path& home);

}  // namespace bq::ssh_hosts
