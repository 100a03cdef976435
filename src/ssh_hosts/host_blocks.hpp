#pragma once
// Where Host blocks stand in a file's lines and where a new one may go, for the editing commands.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bq::ssh_hosts {

inline constexpr std::string_view kInvalidHostBlockMessage = "Invalid host block";

// `index` moved up over the unbroken run of comment lines directly above it, so a display-name
// comment goes with its block.
std::size_t comment_run_start(const std::vector<std::string_view>& lines, std::size_t index);

// The end (exclusive) of the block whose Host line is `host_index`: the next Host or Match line (or
// the end of the file), without the comment lines directly above it, which belong to what follows.
// As ssh reads it, an Include line and the option lines after it are part of the block they stand
// in: the included file is read only while that block applies.
std::size_t host_block_end(const std::vector<std::string_view>& lines, std::size_t host_index);

// The index of the Host line whose trimmed text equals `host_line` trimmed, so an alias listed in two
// blocks cannot pick the wrong one.
std::optional<std::size_t> find_host_line(const std::vector<std::string_view>& lines, std::string_view host_line);

// The alias words of a new block's Host line. The block must begin, after comment and blank lines,
// with a Host line naming an alias: otherwise its lines would join the block above it.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> new_block_aliases(std::string_view raw_block);

// Where a new block for `aliases` goes: above the first Host or Match line (and its comments) that
// applies to one of them, since ssh takes the first value it reads; else the line count (the end).
std::size_t block_insert_index(const std::vector<std::string_view>& lines, const std::vector<std::string>& aliases);

// `text` with `block` put in before line `index`, followed by one empty line; every other byte kept.
// At the end, one empty line separates the old text from the block. The result ends with a line
// break, also when `text` had none.
std::string insert_block_text(std::string_view text, std::size_t index, std::string_view block);

}  // namespace bq::ssh_hosts
