#pragma once
// Line and word operations of the ~/.ssh tree tools. A line is read by the resolver's own reader
// (connection_backend/ssh_config/config_line.hpp), so the tree and the built-in client never
// disagree about what a line says.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bq::ssh_hosts {

// The UTF-8 byte order mark, which ssh refuses at the start of a config file.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The text cut at each "\n", a "\r" before it dropped; a final "\n" starts no further line.
std::vector<std::string_view> collect_lines(std::string_view text);
// Lines joined with "\n", no line break after the last: the text of a block, not of a file.
std::string join_lines(const std::vector<std::string>& lines);
std::string join_lines(const std::vector<std::string_view>& lines);
// The text of a whole config file: every line ends with "\n", the last one too, so a host that a
// script appends with ">>" starts on a line of its own. No lines give an empty text.
std::string join_file_lines(const std::vector<std::string>& lines);
std::string join_file_lines(const std::vector<std::string_view>& lines);

// The runs of characters that are not white space, in order (no quote or comment rules: for texts
// that are not config values, such as a listing's columns).
std::vector<std::string_view> collect_words(std::string_view line);

// The line's keyword, ASCII-lowercased; empty for a blank or comment line.
std::string line_keyword(std::string_view line);
// True for a line that is blank or whose first non-blank character is "#".
bool is_blank_or_comment(std::string_view line);

// The words of a Host value that can be aliases: without words holding "*" or starting with "!".
std::vector<std::string> host_alias_words(std::string_view host_value);

// An IdentityFile line's value: its first word, quotes honoured, and the line's trailing comment.
struct IdentityValue {
  std::string path;
  std::string comment;  // from its "#", or empty
};
// None for a line that is not an IdentityFile line or has no value.
std::optional<IdentityValue> identity_line_value(std::string_view line);

// Rewrites each IdentityFile line of a block as "    IdentityFile ~/.ssh/..." (to_tilde_identity_path),
// quoted when the path holds a blank, its comment kept after it; other lines stay. Joined with "\n".
std::string normalize_identity_lines(std::string_view block, const std::filesystem::path& home);

// A path written as one config word: quoted when it holds white space or a quote of the other kind.
std::string config_word(std::string_view text);

}  // namespace bq::ssh_hosts
