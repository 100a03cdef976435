#pragma once
// A folder rename or move and the commands and libraries hosts run from inside it: each whole word
// that names a place in the folder follows it, written in the form it had; a mention that cannot be
// followed refuses the move before anything changes.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ssh_hosts/reference_rewrites.hpp"

namespace bq::ssh_hosts {

// Refused, naming the host (its Host or Match line), the keyword and the file, when a run line of
// `files` names `dir` other than as whole words, or when the new place cannot be written into it. A
// file of `outside` (never rewritten) is refused for any run path into `dir`.
[[nodiscard]] std::expected<void, std::string> check_run_paths_movable(const std::vector<ConfigText>& files,
                                                                      const std::vector<ConfigText>& outside,
                                                                      const std::filesystem::path& dir,
                                                                      const std::filesystem::path& new_dir,
                                                                      const std::filesystem::path& home);

// A run line with each whole word into `dir` pointed below `new_dir`; none when nothing changes.
std::optional<std::string> rewrite_run_line(std::string_view line, const std::filesystem::path& dir,
                                            const std::filesystem::path& new_dir, const std::filesystem::path& home);

}  // namespace bq::ssh_hosts
