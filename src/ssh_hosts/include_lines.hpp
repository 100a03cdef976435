#pragma once
// The two Include edits that folder commands share. Both work on a file's text and give the new
// text, every line ended with "\n" (join_file_lines); other lines are kept byte for byte.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace bq::ssh_hosts {

// Adds "Include <word>" for `file`: above the first Host or Match line (any case) and the comment
// lines directly above it, or at the end when there is none. None when a line already includes
// `file` (compared by the path its words resolve to).
std::optional<std::string> insert_include_line(std::string_view text, const std::filesystem::path& file,
                                               const std::filesystem::path& home);

// Removes every Include word that names `file` itself (a pattern that also matches other files
// stays), keeping the line's indentation, keyword spelling,
// other words and comment; a line left without words is dropped. None when no word named it.
std::optional<std::string> remove_include_word(std::string_view text, const std::filesystem::path& file,
                                               const std::filesystem::path& home);
// The same for every Include word (quotes removed) for which `drop` is true.
std::optional<std::string> remove_include_words(std::string_view text,
                                                const std::function<bool(const std::string& word)>& drop);

// The first Include line that names `file` itself from inside a Host or Match block, trimmed, with
// that block's opening line as written; none when every line naming it stands above the blocks.
struct IncludeInBlock {
  std::string include_line;
  std::string block_line;
};
std::optional<IncludeInBlock> include_inside_block(std::string_view text, const std::filesystem::path& file,
                                                   const std::filesystem::path& home);

}  // namespace bq::ssh_hosts
