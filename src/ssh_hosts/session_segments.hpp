#pragma once
// The movable pieces of a config file, for reordering the session tree: each Host, Include or
// Match line with the comment lines directly above it, up to the next such piece.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace bq::ssh_hosts {

struct SessionSegment {
  std::vector<std::string> aliases;                  // a Host segment's alias words
  std::vector<std::filesystem::path> include_files;  // an Include segment's files
  std::size_t start = 0;                             // its first comment line, or the boundary line
  std::size_t end = 0;                               // the next segment's start, or the line count
  bool operator==(const SessionSegment&) const = default;
};

// The indexes of the lines that start a segment: Host, Include and Match lines (any case).
std::vector<std::size_t> session_boundaries(const std::vector<std::string_view>& lines);
// Each boundary moved up over the unbroken run of comment lines directly above it.
std::vector<std::size_t> session_segment_starts(const std::vector<std::size_t>& boundaries,
                                                const std::vector<std::string_view>& lines);
std::vector<SessionSegment> session_segments(const std::vector<std::size_t>& boundaries,
                                             const std::vector<std::size_t>& starts,
                                             const std::vector<std::string_view>& lines,
                                             const std::filesystem::path& home);
// The files an Include value names, word by word, each expanded as the tree reader expands it.
std::vector<std::filesystem::path> include_target_files(std::string_view value, const std::filesystem::path& home);
std::vector<std::vector<std::string_view>> session_segment_lines(const std::vector<SessionSegment>& segments,
                                                                 const std::vector<std::string_view>& lines);
std::vector<SessionSegment> select_session_segments(const std::vector<std::size_t>& indexes,
                                                    const std::vector<SessionSegment>& segments);
// For each value the index of its first occurrence in `reference`; every value must occur there.
std::vector<std::size_t> positions_in(const std::vector<std::string>& values, const std::vector<std::string>& reference);

}  // namespace bq::ssh_hosts
