#pragma once
// Splitting a Host line that names several aliases into one block per alias, each with a copy of
// the block's lines, so the aliases can be edited apart. What ssh reads for each alias is unchanged.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bq::ssh_hosts {

class SshWatcher;

inline constexpr std::string_view kNoLinkedAliasesMessage = "This host has no linked aliases to split";
inline constexpr std::string_view kNegatedSplitMessage = "Cannot split a Host line with a negated (!) pattern";

// split_session_host_alias: the block whose Host line is `raw_host_line` (trimmed) in `source_file`
// (~/.ssh/config when none).
[[nodiscard]] std::expected<void, std::string> split_ssh_host_alias(std::string_view raw_host_line,
                                                                   const std::optional<std::string>& source_file,
                                                                   SshWatcher* watcher = nullptr);

// The Host line without the word `alias` (each time it stands there), every other word, the spacing
// between them and the comment as written; none when no other word would be left.
std::optional<std::string> host_line_without_alias(std::string_view host_line, std::string_view alias);

}  // namespace bq::ssh_hosts
