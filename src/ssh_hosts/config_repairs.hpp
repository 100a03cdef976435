#pragma once
// Applying the integrity check's repairs: a missing Include word leaves its line, an orphaned folder
// config gets its Include in the nearest parent config, a backup that a pattern reads moves to the
// backup folder.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace bq::ssh_hosts {

class SshWatcher;

// apply_ssh_config_repairs for `home`: re-runs the check and applies the candidates named by
// `candidate_ids` in id order (unknown ids are ignored). Every new text is made before the first
// write, so a failed read leaves every file as it was; each file is written once, after one .bak.
[[nodiscard]] std::expected<void, std::string> apply_ssh_config_repairs(const std::filesystem::path& home,
                                                                       const std::vector<std::string>& candidate_ids,
                                                                       SshWatcher* watcher = nullptr);

// The text without the Include word `word` (as the line holds it, quotes included): the rest of its
// line stays (indentation, keyword spelling, other words, comment); a line left without words goes.
// The text as it was when no Include line holds the word.
std::string remove_include_lines(std::string_view text, std::string_view word, const std::filesystem::path& home);

}  // namespace bq::ssh_hosts
