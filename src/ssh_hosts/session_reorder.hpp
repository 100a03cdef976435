#pragma once
// Saving the session panel's drag order: whole segments (a Host block or a folder's Include line,
// with the comments above it) trade places within one config file. An order that would change what
// ssh reads is refused and nothing is written.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ssh_hosts/input_records.hpp"

namespace bq::ssh_hosts {

class SshWatcher;

// How the English refusal of an item that names nothing of the file begins; the rest names the item
// and why (base::Msg::UnresolvedSessionHost, UnresolvedSessionFolder).
inline constexpr std::string_view kUnresolvedItemMessage = "Could not resolve a session item in config";
inline constexpr std::string_view kCannotReorderMessage = "Cannot reorder: {}";

// Whether segments may stand in `order` (old segment indexes in their new order) without changing
// what ssh reads for any of `aliases`: no two segments that apply to one alias swap, nothing
// crosses a Match block, and every Include line stays under the same Host or Match line (or none).
// The error names the line in the way.
[[nodiscard]] std::expected<void, std::string> check_segment_order(const std::vector<std::string_view>& lines,
                                                                  const std::vector<std::size_t>& order,
                                                                  const std::vector<std::string>& aliases,
                                                                  const std::filesystem::path& home);

// reorder_session_items.
[[nodiscard]] std::expected<void, std::string> reorder_session_items(const ReorderSessionItemsInput& input,
                                                                    SshWatcher* watcher = nullptr);

}  // namespace bq::ssh_hosts
