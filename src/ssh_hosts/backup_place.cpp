/*
 * Picks paths for backups and the trash that no Include pattern of the user's ssh config reaches.
 * It walks the Include tree from ~/.ssh/config to gather the patterns, then compares candidate
 * paths with them as text, so a copy can be judged before it exists. The usual place is tried
 * first, then the backup folder, and an error is returned when both are matched. Patterns are
 * gathered anew for each choice, and nothing is created here.
 */
#include "ssh_hosts/backup_place.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "connection_backend/ssh_config/api.hpp"
#include "ssh_hosts/config_lines.hpp"
#include "ssh_hosts/config_read.hpp"
#include "ssh_hosts/host_tree_reader.hpp"
#include "ssh_hosts/ssh_paths.hpp"

namespace bq::ssh_hosts {
namespace fs = std::filesystem;
namespace cb = connection_backend;
namespace {

constexpr std::string_view kTrashName = "config-trash";

bool has_glob(std::string_view text) { return text.find_first_of("*?[") != std::string_view::npos; }

fs::path resolved(const fs::path& path) {
  std::error_code ec;
  // Resolves the part of the path that exists and keeps the rest, so a copy not yet made can still
  // be compared through links.
  auto canonical = fs::weakly_canonical(path, ec);
  return ec ? path.lexically_normal() : canonical;
}

void collect_patterns(const fs::path& file, const fs::path& home, int depth, std::set<std::string>& seen,
                      std::vector<std::string>& patterns) {
  // The seen set ends Include cycles and keeps a file reached twice from adding its patterns
  // again. The depth is tested first, so a file refused as too deep is not marked as seen.
  if (depth > cb::kMaxIncludeDepth || !seen.insert(canonical_key(file)).second) return;
  const auto text = read_utf8_file(file);
  if (!text) return;
  for (const auto line : collect_lines(*text)) {
    const auto parsed = cb::read_config_line(line);
    if (!parsed || !cb::ascii_iequals(parsed->keyword, "include")) continue;
    for (const auto& word : cb::config_words(parsed->value)) {
      // Recorded before the glob runs, since a pattern that matches no file today would still
      // match a copy made later.
      patterns.push_back(cb::include_word_pattern(word.text, home));
      std::vector<fs::path> matches;
      (void)cb::glob_include_word(word.text, home, matches);
      for (const auto& match : existing_files(matches)) collect_patterns(match, home, depth + 1, seen, patterns);
    }
  }
}

bool pattern_matches(const std::string& pattern, const fs::path& file) {
  const auto slash = pattern.rfind('/');
  if (slash == std::string::npos) return false;
  const auto dir = pattern.substr(0, slash);
  const auto name = pattern.substr(slash + 1);
  if (!has_glob(dir)) {
    return resolved(dir.empty() ? fs::path("/") : fs::path(dir)) == resolved(file.parent_path()) &&
           ::fnmatch(name.c_str(), file.filename().c_str(), FNM_PERIOD) == 0;
  }
  // A directory with wildcards cannot be resolved, so the whole pattern is tried against the path
  // as given and with its links resolved.
  const int flags = FNM_PATHNAME | FNM_PERIOD;
  return ::fnmatch(pattern.c_str(), file.c_str(), flags) == 0 ||
         ::fnmatch(pattern.c_str(), resolved(file).c_str(), flags) == 0;
}

// Flattens a path into one file name: config.d/work below ~/.ssh becomes "config.d%2Fwork". "%" is
// escaped too, so a file really named "a%2Fb" gives "a%252Fb" and does not collide with a/b.
std::string escaped_place_name(const fs::path& file, const fs::path& home) {
  const auto ssh_dir = home / ".ssh";
  auto relative = strip_dir_prefix(resolved(file), resolved(ssh_dir));
  // Tried as spelt when the resolved path lies elsewhere, as with a link in ~/.ssh to a file
  // outside it. A file under neither form uses its full path without the leading slash.
  if (!relative) relative = strip_dir_prefix(file.lexically_normal(), ssh_dir);
  const auto text = relative ? relative->string() : file.lexically_normal().relative_path().string();
  std::string name;
  for (const char c : text) {
    if (c == '%') name += "%25";
    else if (c == '/') name += "%2F";
    else name += c;
  }
  return name;
}

std::unexpected<std::string> every_place_read(const fs::path& place) {
  return std::unexpected(fmt::format("{} would be read by an Include pattern of the config", path_to_string(place)));
}

}  // namespace

std::vector<std::string> tree_include_patterns(const fs::path& home) {
  std::vector<std::string> patterns;
  std::set<std::string> seen;
  collect_patterns(home / ".ssh" / "config", home, 0, seen, patterns);
  return patterns;
}

bool read_by_include(const fs::path& file, const std::vector<std::string>& patterns) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) { return pattern_matches(p, file); });
}

fs::path backup_folder_place(const fs::path& file, const fs::path& home) {
  return home / ".ssh" / kBackupFolderName / escaped_place_name(file, home);
}

std::expected<fs::path, std::string> backup_path(const fs::path& file, const fs::path& home) {
  const auto patterns = tree_include_patterns(home);
  auto beside = file;
  beside += ".bak";
  if (!read_by_include(beside, patterns)) return beside;
  auto place = backup_folder_place(file, home);
  place += ".bak";
  if (read_by_include(place, patterns)) return every_place_read(place);
  return place;
}

std::expected<fs::path, std::string> trash_path(const fs::path& home) {
  const auto patterns = tree_include_patterns(home);
  const auto usual = home / ".ssh" / kTrashName;
  // A pattern such as "config*" in ~/.ssh matches this name but does not reach into the backup
  // folder.
  if (!read_by_include(usual, patterns)) return usual;
  const auto place = home / ".ssh" / kBackupFolderName / kTrashName;
  if (read_by_include(place, patterns)) return every_place_read(place);
  return place;
}

// Looks at the name alone, so it holds for copies beside their files and in the backup folder
// alike.
bool is_backup_name(const fs::path& file) {
  const auto name = file.filename().string();
  return name.ends_with(".bak") || name == kTrashName;
}

}  // namespace bq::ssh_hosts
