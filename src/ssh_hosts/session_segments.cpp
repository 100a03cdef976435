/*
 * Cuts the lines of a config file into pieces that can trade places. Data passes through in order:
 * session_boundaries finds the lines that open a piece, session_segment_starts pulls each up over
 * its comments, and session_segments joins both lists with the text to describe each piece. An
 * order of segment indexes, which positions_in can build from names, then picks pieces through
 * select_session_segments. The text itself is never copied here: session_segment_lines hands out
 * views, so the config text must outlive them.
 */
#include "ssh_hosts/session_segments.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "connection_backend/ssh_config/api.hpp"
#include "ssh_hosts/config_lines.hpp"

namespace bq::ssh_hosts {
namespace fs = std::filesystem;
namespace cb = connection_backend;

std::vector<std::size_t> session_boundaries(const std::vector<std::string_view>& lines) {
  std::vector<std::size_t> out;
  // Never set back to false: the syntax has no end-of-block line, so a block runs to the next Host
  // or Match or to the end of the file.
  bool in_block = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto keyword = line_keyword(lines[i]);
    if (keyword == "host" || keyword == "match") in_block = true;
    // An Include inside a block is read only while that block applies: it moves with the block.
    if (keyword == "host" || keyword == "match" || (keyword == "include" && !in_block)) out.push_back(i);
  }
  return out;
}

std::vector<std::size_t> session_segment_starts(const std::vector<std::size_t>& boundaries,
                                                const std::vector<std::string_view>& lines) {
  std::vector<std::size_t> starts;
  starts.reserve(boundaries.size());
  for (auto s : boundaries) {
    while (s > 0 && base::trim_white_space(lines[s - 1]).starts_with('#')) --s;
    starts.push_back(s);
  }
  return starts;
}

std::vector<fs::path> include_target_files(std::string_view value, const fs::path& home) {
  std::vector<fs::path> files;
  for (const auto& word : cb::split_config_args(value)) (void)cb::glob_include_word(word, home, files);
  return files;
}

// `boundaries` and `starts` must have equal length and match index by index.
std::vector<SessionSegment> session_segments(const std::vector<std::size_t>& boundaries,
                                             const std::vector<std::size_t>& starts,
                                             const std::vector<std::string_view>& lines, const fs::path& home) {
  std::vector<SessionSegment> out;
  out.reserve(boundaries.size());
  for (std::size_t i = 0; i < boundaries.size(); ++i) {
    SessionSegment segment;
    segment.start = starts[i];
    segment.end = i + 1 < starts.size() ? starts[i + 1] : lines.size();
    const auto parsed = cb::read_config_line(lines[boundaries[i]]);
    const auto keyword = parsed ? cb::ascii_lower(parsed->keyword) : std::string();
    // Match and Include segments keep an empty alias list.
    if (keyword == "host") segment.aliases = host_alias_words(parsed->value);
    for (auto line = boundaries[i]; line < segment.end; ++line) {
      const auto inner = cb::read_config_line(lines[line]);
      if (!inner || !cb::ascii_iequals(inner->keyword, "include")) continue;
      for (auto& file : include_target_files(inner->value, home)) {
        segment.include_files.push_back(std::move(file));
        segment.include_lines.push_back(line);
      }
    }
    out.push_back(std::move(segment));
  }
  return out;
}

std::vector<std::vector<std::string_view>> session_segment_lines(const std::vector<SessionSegment>& segments,
                                                                 const std::vector<std::string_view>& lines) {
  std::vector<std::vector<std::string_view>> out;
  out.reserve(segments.size());
  for (const auto& s : segments) {
    out.emplace_back(lines.begin() + static_cast<std::ptrdiff_t>(s.start),
                     lines.begin() + static_cast<std::ptrdiff_t>(s.end));
  }
  return out;
}

std::vector<SessionSegment> select_session_segments(const std::vector<std::size_t>& indexes,
                                                    const std::vector<SessionSegment>& segments) {
  std::vector<SessionSegment> out;
  out.reserve(indexes.size());
  // `at` throws on an index outside the segments; a repeated index yields a second copy.
  for (const auto i : indexes) out.push_back(segments.at(i));
  return out;
}

std::vector<std::size_t> positions_in(const std::vector<std::string>& values, const std::vector<std::string>& reference) {
  std::vector<std::size_t> out;
  out.reserve(values.size());
  for (const auto& v : values) {
    // A value that is missing from `reference` gets reference.size(), one past the last valid
    // index. Values {b, a} against {a, b} give {1, 0}.
    out.push_back(static_cast<std::size_t>(std::find(reference.begin(), reference.end(), v) - reference.begin()));
  }
  return out;
}

}  // namespace bq::ssh_hosts
