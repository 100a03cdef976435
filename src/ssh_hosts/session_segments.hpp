#pragma once
// The movable pieces of a config file, for reordering the session tree: each Host or Match line, and
// each Include line above the first of them, with the comment lines directly above it, up to the
// next such piece. An Include inside a block belongs to that block's piece, as ssh reads it.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace bq::ssh_hosts {

struct SessionSegment {
  std::vector<std::string> aliases;                  // a Host segment's alias words
  std::vector<std::filesystem::path> include_files;  // the files its Include lines read
  std::vector<std::size_t> include_lines;            // the line of the Include that reads each of them
  std::size_t start = 0;                             // its first comment line, or the boundary line
  std::size_t end = 0;                               // the next segment's start, or the line count
  bool operator==(const SessionSegment&) const = default;
};

// The indexes of the lines that start a segment: Host and Match lines, and Include lines above the
// first of them (keywords in any case).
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
