#pragma once
// Adding, changing and deleting one Host block of the ~/.ssh tree. Each edit changes exactly the
// block it names: every other line stays, and a new block goes where ssh reads its own values.
#include <expected>
#include <string>
#include <string_view>

#include "ssh_hosts/input_records.hpp"

namespace bq::ssh_hosts {

class SshWatcher;

inline constexpr std::string_view kHostLineRequiredMessage = "original_host_line is required for update";
inline constexpr std::string_view kInvalidHostLineMessage = "Invalid host line";
inline constexpr std::string_view kHostNotFoundMessage = "Host '{}' not found";
inline constexpr std::string_view kChangedOutsideMessage =
    "The host was changed outside Brisquel; reload and try again";

// The debug form of a diagnostic value: quoted, backslash and quote escaped; Some("...") or None.
std::string debug_text(std::string_view text);
std::string debug_optional(const OptText& text);

// add_session_host: the normalised block above the first block that applies to one of its aliases
// (a Match block, a "Host *" of defaults), else at the end of the file.
[[nodiscard]] std::expected<void, std::string> add_ssh_host(const SshHostWriteInput& input, SshWatcher* watcher = nullptr);
// update_session_host: the block whose Host line is `original_host_line` is replaced in place, or,
// when `original_source_file` names another file, written to the target first and then cut from
// its old file. With `original_position` the block is the one at that line, and the line must
// still read `original_host_line`, else nothing is written (kChangedOutsideMessage); with
// `original_raw_block` the whole block must still read as that text (the tree's raw_block), else
// nothing is written either. A block runs
// to the next Host or Match line, its Include lines included: a move takes them along. Refused,
// every file unchanged, when a changed option line stands below an Include whose file sets that
// option first, or when a moved block's Include would read its new file.
[[nodiscard]] std::expected<void, std::string> update_ssh_host(const SshHostWriteInput& input, SshWatcher* watcher = nullptr);
// delete_session_host: the block (its Include lines included; the files they read stay) and its
// comments go to config-trash, then leave the file. With
// `position` the block is the one whose Host line is at that line and still lists `name`.
[[nodiscard]] std::expected<void, std::string> delete_ssh_host(const SshHostDeleteInput& input, SshWatcher* watcher = nullptr);

}  // namespace bq::ssh_hosts
