/*
 * Locates Host blocks by line index and splices new ones into a config's text. The index functions
 * change nothing and work on lines already split from the text. The insertion point becomes a byte
 * offset in insert_block_text, so it must be computed from the same text that is passed there.
 */
#include "ssh_hosts/host_blocks.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "connection_backend/ssh_config/api.hpp"
#include "ssh_hosts/config_lines.hpp"

namespace bq::ssh_hosts {
namespace cb = connection_backend;

std::size_t comment_run_start(const std::vector<std::string_view>& lines, std::size_t index) {
  while (index > 0 && base::trim_white_space(lines[index - 1]).starts_with('#')) --index;
  return index;
}

// host_index must be a valid line, or end - 1 could wrap below zero. The result is at least
// host_index + 1. Blank lines above the next block stay in this one: with Host at 0, a blank at 2,
// a comment at 3 and Host at 4, the end is 3.
std::size_t host_block_end(const std::vector<std::string_view>& lines, std::size_t host_index) {
  std::size_t end = lines.size();
  for (std::size_t i = host_index + 1; i < lines.size(); ++i) {
    const auto keyword = line_keyword(lines[i]);
    if (keyword == "host" || keyword == "match") {
      end = i;
      break;
    }
  }
  while (end - 1 > host_index && base::trim_white_space(lines[end - 1]).starts_with('#')) --end;
  return end;
}

std::optional<std::size_t> find_host_line(const std::vector<std::string_view>& lines, std::string_view host_line) {
  const auto wanted = base::trim_white_space(host_line);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (line_keyword(lines[i]) == "host" && base::trim_white_space(lines[i]) == wanted) return i;
  }
  return std::nullopt;
}

std::expected<std::vector<std::string>, std::string> new_block_aliases(std::string_view raw_block) {
  for (const auto line : collect_lines(raw_block)) {
    const auto parsed = cb::read_config_line(line);
    if (!parsed) continue;
    // Only lines that do not parse are skipped; an option or Match line coming first ends in the
    // error.
    if (!cb::ascii_iequals(parsed->keyword, "host")) break;
    auto aliases = host_alias_words(parsed->value);
    if (aliases.empty()) break;
    return aliases;
  }
  return std::unexpected(std::string(kInvalidHostBlockMessage));
}

// Options above the first Host or Match line are passed over, so the new block lands below them.
std::size_t block_insert_index(const std::vector<std::string_view>& lines, const std::vector<std::string>& aliases) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto parsed = cb::read_config_line(lines[i]);
    if (!parsed) continue;
    // A Match block may apply to any host; its conditions are not evaluated here.
    if (cb::ascii_iequals(parsed->keyword, "match")) return comment_run_start(lines, i);
    if (!cb::ascii_iequals(parsed->keyword, "host")) continue;
    const bool applies = std::any_of(aliases.begin(), aliases.end(),
                                     [&](const std::string& a) { return cb::host_block_applies(parsed->value, a); });
    if (applies) return comment_run_start(lines, i);
  }
  return lines.size();
}

std::string insert_block_text(std::string_view text, std::size_t index, std::string_view block) {
  // Byte offset of line `index`: lines end at "\n", so count them.
  std::size_t offset = 0;
  for (std::size_t line = 0; line < index; ++line) {
    const auto nl = text.find('\n', offset);
    // An index past the last line break means the end of the text.
    if (nl == std::string_view::npos) {
      offset = text.size();
      break;
    }
    offset = nl + 1;
  }
  std::string out;
  if (offset >= text.size()) {
    out = text;
    // Without this, the next line break would only finish the last line and leave no empty line
    // between.
    if (!out.empty() && !out.ends_with('\n')) out += '\n';
    out += '\n';
    out += block;
  } else {
    out = text.substr(0, offset);
    out += block;
    out += "\n\n";
    out += text.substr(offset);
  }
  if (!out.ends_with('\n')) out += '\n';
  return out;
}

}  // namespace bq::ssh_hosts
