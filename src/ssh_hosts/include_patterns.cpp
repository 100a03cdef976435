#include "ssh_hosts/include_patterns.hpp"

#include <fnmatch.h>

#include <algorithm>

#include "base/messages.hpp"
#include "base/utf8.hpp"
#include "connection_backend/ssh_config/api.hpp"
#include "ssh_hosts/config_lines.hpp"
#include "ssh_hosts/host_tree_reader.hpp"
#include "ssh_hosts/ssh_paths.hpp"

namespace bq::ssh_hosts {
namespace fs = std::filesystem;
namespace cb = connection_backend;
namespace {

// `path` as it is named once `dir` is `new_dir`; other paths as they are.
fs::path after_move(const fs::path& path, const fs::path& dir, const fs::path& new_dir) {
  const auto rest = strip_dir_prefix(path.lexically_normal(), dir);
  if (!rest) return path;
  return rest->empty() ? new_dir : new_dir / *rest;
}

// Every entry of the folder (the folder too) at its place after the move.
std::vector<fs::path> moved_entries(const fs::path& dir, const fs::path& new_dir) {
  std::vector<fs::path> out{new_dir};
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    out.push_back(after_move(it->path(), dir, new_dir));
  }
  return out;
}

// The file list in the order ssh reads a pattern's matches: glob(3) sorts them byte by byte, since
// ssh leaves the collation at "C".
void sort_as_glob(std::vector<fs::path>& paths) {
  std::sort(paths.begin(), paths.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
}

// Glob's rules for one pattern against one path: "*" and "?" stay within a name, and a leading "."
// of a name is matched only by a "." written there.
bool glob_matches_path(const std::string& pattern, const fs::path& path) {
  return ::fnmatch(pattern.c_str(), path.c_str(), FNM_PATHNAME | FNM_PERIOD) == 0;
}

struct WordChange {
  base::Msg refusal;
  fs::path old_path;
  fs::path new_path;
};

// How the files one Include word reads change with the move; none when they stay the same.
std::optional<WordChange> include_word_change(const std::string& word, const fs::path& dir, const fs::path& new_dir,
                                              const std::vector<fs::path>& entries_after, const fs::path& home) {
  const auto pattern = cb::include_word_pattern(word, home);
  if (strip_dir_prefix(fs::path(pattern).lexically_normal(), dir)) return std::nullopt;  // rewritten into the new place
  std::vector<fs::path> before;
  (void)cb::glob_include_word(word, home, before);
  sort_as_glob(before);
  std::vector<fs::path> expected;  // what the word must read afterwards: the same files, moved
  std::vector<fs::path> after;
  for (const auto& file : before) {
    const auto moved = after_move(file, dir, new_dir);
    expected.push_back(moved);
    if (moved == file) after.push_back(file);
  }
  for (const auto& entry : entries_after) {
    if (glob_matches_path(pattern, entry)) after.push_back(entry);
  }
  sort_as_glob(after);
  if (after == expected) return std::nullopt;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (std::find(after.begin(), after.end(), expected[i]) == after.end()) {
      return WordChange{base::Msg::IncludePatternLosesFolder, before[i], expected[i]};
    }
  }
  for (const auto& file : after) {
    if (std::find(expected.begin(), expected.end(), file) != expected.end()) continue;
    const auto rest = strip_dir_prefix(file, new_dir);
    return WordChange{base::Msg::IncludePatternGainsFolder, rest && !rest->empty() ? dir / *rest : dir, file};
  }
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (expected[i] != before[i]) return WordChange{base::Msg::IncludePatternReorders, before[i], expected[i]};
  }
  return WordChange{base::Msg::IncludePatternReorders, dir, new_dir};
}

}  // namespace

std::expected<void, std::string> check_include_patterns_follow(const std::vector<ConfigText>& files, const fs::path& dir,
                                                               const fs::path& new_dir, const fs::path& home) {
  const auto normal_dir = dir.lexically_normal();
  const auto normal_new = new_dir.lexically_normal();
  if (normal_dir == normal_new) return {};
  const auto ssh_dir = home / ".ssh";
  VisitedFiles read_by_ssh;
  (void)parse_ssh_config_file(ssh_dir / "config", ssh_dir, home, read_by_ssh);
  const auto entries_after = moved_entries(normal_dir, normal_new);
  for (const auto& file : files) {
    if (!read_by_ssh.contains(canonical_key(file.path))) continue;
    for (const auto line : collect_lines(file.text)) {
      const auto parsed = cb::read_config_line(line);
      if (!parsed || !cb::ascii_iequals(parsed->keyword, "include")) continue;
      for (const auto& word : cb::split_config_args(parsed->value)) {
        const auto change = include_word_change(word, normal_dir, normal_new, entries_after, home);
        if (!change) continue;
        return std::unexpected(base::text(change->refusal, std::string(base::trim_white_space(line)),
                                          to_tilde_ssh_path(file.path.string(), home),
                                          to_tilde_identity_path(change->old_path.string(), home),
                                          to_tilde_identity_path(change->new_path.string(), home)));
      }
    }
  }
  return {};
}

}  // namespace bq::ssh_hosts
