/*
 * Finds damage in the ~/.ssh config tree and describes each find as a repair candidate, changing
 * nothing. The inspection follows Include lines from ~/.ssh/config with a work list, noting byte
 * order marks, included backup copies and named files that do not exist. It then compares the
 * files it reached with the config files found on disk, and those left over are orphans. The
 * canonical keys in `reached` link the two passes, so the walk must finish before orphans can be
 * told apart.
 */
#include "ssh_hosts/config_integrity.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "connection_backend/ssh_config/api.hpp"
#include "ssh_hosts/backup_place.hpp"
#include "ssh_hosts/config_lines.hpp"
#include "ssh_hosts/config_read.hpp"
#include "ssh_hosts/host_tree_reader.hpp"
#include "ssh_hosts/ssh_paths.hpp"
#include "base/messages.hpp"

namespace bq::ssh_hosts {
namespace fs = std::filesystem;
namespace cb = connection_backend;
namespace {

bool is_glob(std::string_view word) { return word.find_first_of("*?[") != std::string_view::npos; }

void add_bom_candidate(std::string_view text, const fs::path& file, std::vector<SshConfigRepairCandidate>& candidates) {
  if (!text.starts_with(kUtf8Bom)) return;
  // The id is built from the kind and the path alone, so inspecting unchanged files again yields
  // the same id.
  candidates.push_back({.id = fmt::format("bom|{}", path_to_string(file)),
                        .kind = std::string(kConfigBomKind),
                        .config_path = path_to_string(file),
                        .include_path = std::nullopt,
                        .repair_description = base::text(base::Msg::RepairRemoveBom)});
}

}  // namespace

// Picks the config file that should include an orphan: the one a folder above if it exists within
// ~/.ssh, else the main one. For ~/.ssh/a/b/config that is ~/.ssh/a/config when present, otherwise
// ~/.ssh/config; folders further up are not tried.
fs::path orphan_target(const fs::path& orphan, const fs::path& home) {
  const auto folder = orphan.parent_path();
  if (folder.has_parent_path()) {
    const auto above = folder.parent_path() / "config";
    std::error_code ec;
    if (strip_dir_prefix(above, home / ".ssh") && fs::exists(above, ec)) return above;
  }
  return home / ".ssh" / "config";
}

std::expected<std::vector<SshConfigRepairCandidate>, std::string> inspect_ssh_config_integrity(const fs::path& home) {
  const auto ssh_dir = home / ".ssh";
  const auto root = ssh_dir / "config";
  std::vector<SshConfigRepairCandidate> candidates;
  std::error_code ec;
  // No main config means nothing to repair, which is an empty answer and not an error.
  if (!fs::exists(root, ec)) return candidates;
  std::vector<fs::path> configs;
  if (auto found = find_config_files(ssh_dir, configs); !found) return std::unexpected(found.error());

  std::set<std::string> reached;
  std::set<std::string> backups;  // ids of the copies already reported
  std::vector<fs::path> pending{root};
  while (!pending.empty()) {
    const auto path = pending.back();
    pending.pop_back();
    // Ends include cycles and keeps a file named by several Includes from being inspected twice.
    if (!reached.insert(canonical_key(path)).second) continue;
    auto text = read_utf8_file(path);
    // A file that the tree reads but that cannot be read ends the whole inspection, since the
    // includes in it would stay unknown and its children would look like orphans.
    if (!text) return std::unexpected(fmt::format("Failed to read config {}: {}", path_to_string(path), text.error().message));
    add_bom_candidate(*text, path, candidates);
    // Read past the mark, as the file reads once its own repair is made.
    const std::string_view unmarked = std::string_view(*text).substr(text->starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0);
    for (const auto line : collect_lines(unmarked)) {
      const auto parsed = cb::read_config_line(line);
      if (!parsed || !cb::ascii_iequals(parsed->keyword, "include")) continue;
      // One Include line may name several files or patterns; each word is judged on its own, so
      // one missing name does not condemn its neighbours.
      for (const auto& word : cb::config_words(parsed->value)) {
        std::vector<fs::path> matches;
        (void)cb::glob_include_word(word.text, home, matches);
        const auto files = existing_files(matches);
        pending.insert(pending.end(), files.begin(), files.end());
        // Cut from the line itself by offset and length, so the candidate shows the word as the
        // file spells it and not in its parsed form.
        const auto as_written = std::string(parsed->value.substr(word.offset, word.length));
        // A pattern that reads a copy is what breaks; a file named outright is the user's choice.
        for (const auto& file : is_glob(word.text) ? files : std::vector<fs::path>{}) {
          if (!is_backup_name(file)) continue;
          auto id = fmt::format("backup|{}", path_to_string(file));
          // Two patterns may match the same copy; it is reported once, with the pattern met first.
          if (!backups.insert(id).second) continue;
          candidates.push_back({.id = std::move(id),
                                .kind = std::string(kIncludedBackupKind),
                                .config_path = path_to_string(file),
                                .include_path = as_written,
                                .repair_description = base::text(
                                    base::Msg::RepairMoveBackup,
                                    to_tilde_ssh_path(path_to_string(backup_folder_place(file, home)), home))});
        }
        // A pattern that matches nothing is legal, so only a plain name without a file is
        // reported. "Include work/config" in the main config, with no such file, gives an id of
        // "missing|", the config's path, "|work/config".
        if (!files.empty() || is_glob(word.text)) continue;
        candidates.push_back({.id = fmt::format("missing|{}|{}", path_to_string(path), as_written),
                              .kind = std::string(kMissingIncludeKind),
                              .config_path = path_to_string(path),
                              .include_path = as_written,
                              .repair_description = base::text(base::Msg::RepairRemoveMissingInclude)});
      }
    }
  }
  const auto root_key = canonical_key(root);
  for (const auto& file : configs) {
    const auto key = canonical_key(file);
    if (key == root_key || reached.contains(key)) continue;
    // An orphan that cannot be read is still reported, only without the test for a mark. One that
    // begins with a mark yields two candidates, "bom|" and "orphan|".
    if (auto text = read_utf8_file(file)) add_bom_candidate(*text, file, candidates);
    candidates.push_back({.id = fmt::format("orphan|{}", path_to_string(file)),
                          .kind = std::string(kOrphanConfigKind),
                          .config_path = path_to_string(file),
                          .include_path = std::nullopt,
                          .repair_description = base::text(base::Msg::RepairAddInclude, path_to_string(orphan_target(file, home)))});
  }
  // Sorting by id makes the order independent of the walk and of the directory listing. The
  // prefixes group the kinds: backup, bom, missing, orphan.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const SshConfigRepairCandidate& a, const SshConfigRepairCandidate& b) { return a.id < b.id; });
  return candidates;
}

}  // namespace bq::ssh_hosts
