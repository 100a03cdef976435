/*
 * Applies the chosen repairs in two phases: the check runs again and new texts are built in
 * memory, then backups are moved and changed files written. Repairs that touch the same file work
 * on one shared copy, so their changes add up. A failed read returns before the second phase
 * starts; a failure within that phase returns at once and leaves earlier moves and writes in
 * place.
 */
#include "ssh_hosts/config_repairs.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>

#include <fmt/format.h>

#include "base/sys_error.hpp"

#include "connection_backend/ssh_config/api.hpp"
#include "ssh_hosts/backup_place.hpp"
#include "ssh_hosts/config_edit.hpp"
#include "ssh_hosts/config_integrity.hpp"
#include "ssh_hosts/config_lines.hpp"
#include "ssh_hosts/config_read.hpp"
#include "ssh_hosts/host_tree_reader.hpp"
#include "ssh_hosts/include_lines.hpp"
#include "ssh_hosts/ssh_paths.hpp"

namespace bq::ssh_hosts {
namespace fs = std::filesystem;
namespace cb = connection_backend;
namespace {

// The texts of the files one run changes, as they will be written, by canonical path.
struct WorkingFile {
  fs::path path;
  // Kept to tell whether the repairs changed anything.
  std::string original;
  std::string text;
};

// The canonical key makes two spellings of one file share an entry. The returned pointer stays
// valid while more files are added, because a std::map does not move its elements.
std::expected<WorkingFile*, std::string> working(std::map<std::string, WorkingFile>& files, const fs::path& path) {
  const auto key = canonical_key(path);
  if (auto it = files.find(key); it != files.end()) return &it->second;
  auto text = read_utf8_file(path);
  if (!text) return std::unexpected(fmt::format("Failed to read config {}: {}", path_to_string(path), text.error().message));
  // The entry is made only after the read succeeded, so a failure leaves no empty text that could
  // be written later.
  auto& file = files[key];
  file = {path, *text, *text};
  return &file;
}

// Moves a backup copy that a pattern reads into the backup folder, never over a file already there.
std::expected<void, std::string> move_backup(const fs::path& file, const fs::path& home) {
  const auto place = backup_folder_place(file, home);
  // Creates just the last folder of the path; one that already exists is fine.
  if (::mkdir(place.parent_path().c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(fmt::format("Failed to move {}: {}", path_to_string(file), base::errno_text(errno)));
  }
  // Tries the plain name, then ".1" up to ".99". With all 100 taken, the last EEXIST is what gets
  // reported.
  for (int n = 0; n < 100; ++n) {
    auto to = place;
    if (n > 0) to += fmt::format(".{}", n);
    // RENAME_NOREPLACE makes the test for an existing file and the rename one step, so a file that
    // appears in between is not overwritten.
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EEXIST) break;
  }
  return std::unexpected(fmt::format("Failed to move {}: {}", path_to_string(file), base::errno_text(errno)));
}

}  // namespace

std::string remove_include_lines(std::string_view text, std::string_view word, const fs::path& home) {
  const auto words = cb::config_words(word);
  // Reading the word removes its quotes. Anything but exactly one word leaves the text as it is.
  if (words.size() != 1) return std::string(text);
  auto path = cb::expand_home_path(words.front().text, home);
  // A relative Include counts from ~/.ssh: "conf.d/../work/config" becomes ~/.ssh/work/config. The
  // normalizing is purely lexical, so the file need not exist, which matters for a missing
  // include.
  if (!path.is_absolute()) path = home / ".ssh" / path;
  const auto edited = remove_include_word(text, path.lexically_normal(), home);
  return edited.value_or(std::string(text));
}

std::expected<void, std::string> apply_ssh_config_repairs(const fs::path& home, const std::vector<std::string>& candidate_ids,
                                                          SshWatcher* watcher) {
  ConfigEdit edit(home, watcher);
  auto candidates = inspect_ssh_config_integrity(home);
  if (!candidates) return std::unexpected(candidates.error());
  std::map<std::string, WorkingFile> files;
  std::vector<fs::path> backups;
  for (const auto& c : *candidates) {
    // The fresh candidates drive the loop, so an id whose problem has gone since is skipped, and
    // an id given twice is applied once.
    if (std::find(candidate_ids.begin(), candidate_ids.end(), c.id) == candidate_ids.end()) continue;
    if (c.kind == kMissingIncludeKind) {
      auto file = working(files, c.config_path);
      if (!file) return std::unexpected(file.error());
      (*file)->text = remove_include_lines((*file)->text, c.include_path.value_or(""), home);
    } else if (c.kind == kConfigBomKind) {
      auto file = working(files, c.config_path);
      if (!file) return std::unexpected(file.error());
      // Tested again because the file is read anew after the check; without the test, three bytes
      // of real text could be cut.
      if ((*file)->text.starts_with(kUtf8Bom)) (*file)->text.erase(0, kUtf8Bom.size());
    } else if (c.kind == kIncludedBackupKind) {
      backups.emplace_back(c.config_path);
    } else if (c.kind == kOrphanConfigKind) {
      // The file to change is the parent config, not the orphan itself.
      auto file = working(files, orphan_target(c.config_path, home));
      if (!file) return std::unexpected(file.error());
      // Above the first Host or Match line, where ssh reads it for every host; nothing when a line
      // already includes the file.
      if (auto edited = insert_include_line((*file)->text, c.config_path, home)) {
        (*file)->text = std::move(*edited);
      }
    }
  }
  // The copies move first: a config written afterwards then gets its backup where no pattern reads.
  for (const auto& backup : backups) {
    if (auto moved = move_backup(backup, home); !moved) return moved;
  }
  for (const auto& [key, file] : files) {
    // A repair that found nothing to change causes no write.
    if (file.text == file.original) continue;
    if (auto written = edit.write_config(file.path, file.text); !written) {
      return std::unexpected(fmt::format("Failed to write config {}: {}", path_to_string(file.path), written.error()));
    }
  }
  return {};
}

}  // namespace bq::ssh_hosts
