/*
 * Creates a folder of the session tree and deletes one, with the texts worked out in memory before
 * they are written. Both entry points find the home directory and the parent file, refuse bad
 * names or places, and let check_edit_resolution judge the planned tree before the Include lines
 * change. Creation then makes the directory, its empty config and last the line that includes it.
 * Deletion runs the other way: host blocks are copied to the trash, the Include words go, and the
 * directory is moved away last.
 */
#include "ssh_hosts/folder_edits.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <set>
#include <utility>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "base/diag.hpp"
#include "base/sys_error.hpp"
#include "platform/home.hpp"
#include "base/try.hpp"
#include "platform/unique_fd.hpp"
#include "ssh_hosts/config_edit.hpp"
#include "ssh_hosts/config_read.hpp"
#include "ssh_hosts/edit_resolution.hpp"
#include "ssh_hosts/folder_file_users.hpp"
#include "ssh_hosts/folder_includes.hpp"
#include "ssh_hosts/host_edits.hpp"
#include "ssh_hosts/host_scoped_include.hpp"
#include "ssh_hosts/host_tree_reader.hpp"
#include "ssh_hosts/include_lines.hpp"
#include "ssh_hosts/reference_rewrites.hpp"
#include "ssh_hosts/ssh_paths.hpp"

namespace bq::ssh_hosts {
namespace fs = std::filesystem;
namespace {

// Moves `dir` to ~/.ssh/.trash/<name>-<UTC time>, never over anything already there.
std::expected<fs::path, std::string> move_to_folder_trash(const fs::path& dir, const fs::path& ssh_dir) {
  // EEXIST counts as success, since ".trash" stays in place after the first delete. Mode 0700
  // matters because the directories moved here can hold private keys.
  const auto trash = ssh_dir / ".trash";
  if (::mkdir(trash.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(base::errno_text(errno));
  // Cast to whole seconds, or %S could print a fraction too. A folder "work" deleted at 14:05:09
  // UTC gets a name ending in "T140509Z".
  const auto stamp = fmt::format("{:%Y%m%dT%H%M%SZ}", std::chrono::time_point_cast<std::chrono::seconds>(
                                                          std::chrono::system_clock::now()));
  const auto base = fmt::format("{}-{}", dir.filename().string(), stamp);
  // Two deletes of one folder name within a second want the same target: the first try uses the
  // bare name, the next ones add "-1" up to "-99", and then EEXIST is returned.
  for (int n = 0; n < 100; ++n) {
    const auto to = trash / (n == 0 ? base : fmt::format("{}-{}", base, n));
    // RENAME_NOREPLACE tests and renames in one kernel step; a plain rename would replace an empty
    // directory that stands there.
    if (::renameat2(AT_FDCWD, dir.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return to;
    if (errno != EEXIST) return std::unexpected(base::errno_text(errno));
  }
  return std::unexpected(base::errno_text(EEXIST));
}

// One trash record per block of the folder's hosts (nested folders included, and the files in it
// that other Include lines read), not one per alias.
std::vector<std::string> trash_records(const fs::path& folder_config, const std::vector<fs::path>& also_read,
                                       const fs::path& home) {
  VisitedFiles visited;
  std::set<std::pair<std::string, std::string>> seen;
  std::vector<std::string> out;
  std::vector<fs::path> files{folder_config};
  files.insert(files.end(), also_read.begin(), also_read.end());
  for (const auto& file : files) {
    for (const auto& host : parse_ssh_config_file(file, home / ".ssh", home, visited)) {
      if (host.raw_block.empty()) continue;
      // A block "Host a b" gives one entry per alias with the same text, and only the first
      // passes. The source file is part of the key, so equal blocks in two files each keep a
      // record.
      if (!seen.emplace(host.source_file.value_or(""), host.raw_block).second) continue;
      // The record opens with a newline and ends with an empty line, so neighbouring blocks stay
      // apart: "Host a" becomes "\nHost a\n\n".
      auto record = "\n" + host.raw_block;
      if (!record.ends_with('\n')) record += '\n';
      out.push_back(record + "\n");
    }
  }
  return out;
}

}  // namespace

std::expected<void, std::string> add_session_folder(const AddSessionFolderInput& input, SshWatcher* watcher) {
  auto home = BQ_TRY(platform::home_dir());
  auto parent = BQ_TRY(config_target(home, input.parent_source_file));
  if (auto named = check_folder_name(input.folder_name); !named) return named;
  if (auto allowed = check_hosts_may_go_into(parent, home); !allowed) return allowed;
  // The folder goes beside the parent file: parent ~/.ssh/work/config with the name "db" gives
  // ~/.ssh/work/db/config.
  const auto dir = parent.parent_path() / input.folder_name;
  const auto folder_config = dir / "config";
  base::diag("add_session_folder", fmt::format("Creating folder: {}", debug_text(dir.string())));
  ConfigEdit edit(home, watcher);
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link named "config" also counts as an
  // existing folder. A directory without a config passes and is taken over below, where mkdir
  // accepts EEXIST.
  if (fs::exists(fs::symlink_status(folder_config, ec))) return fail(kFolderExistsMessage, input.folder_name);
  auto created = BQ_TRY(prepare_config_file(parent, home));
  std::string text;
  if (!created) {
    auto read = read_utf8_file(parent);
    if (!read) return fail("Failed to read parent config: {}", read.error().message);
    text = std::move(*read);
  }
  // The text as it was when a line already includes the folder.
  const auto new_parent = insert_include_line(text, folder_config, home).value_or(text);
  // The folder's config does not exist yet, so it is handed over as an empty text beside the
  // parent's new one. No host is named as edited, so every alias compared must resolve as before.
  if (auto kept = check_edit_resolution({{{{parent, new_parent}, {folder_config, std::string()}}, {}, {}}, {}}, home); !kept) {
    return kept;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail("Failed to create folder: {}", base::errno_text(errno));
  // O_EXCL fails if something took the path since the test above, so nothing is truncated. The
  // file is made before the parent is written, so the new Include line never names a missing
  // config.
  const platform::UniqueFd fd(::open(folder_config.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return fail("Failed to create config file: {}", base::errno_text(errno));
  if (auto written = edit.write_config(parent, new_parent); !written) {
    return fail("Failed to write parent config: {}", written.error());
  }
  return {};
}

std::expected<void, std::string> delete_session_folder(const DeleteSessionFolderInput& input, SshWatcher* watcher) {
  auto home = BQ_TRY(platform::home_dir());
  if (!input.folder_source_file) return std::unexpected(std::string("folder_source_file is required"));
  auto folder_config = BQ_TRY(check_config_path(*input.folder_source_file, home));
  auto parent = BQ_TRY(config_target(home, input.parent_source_file));
  const auto ssh_dir = home / ".ssh";
  const auto dir = folder_config.parent_path();
  // Only a folder below ~/.ssh, reached without a link, is ever moved: never ~/.ssh itself, and
  // never a directory a link points at.
  const auto below = strip_dir_prefix(dir, ssh_dir);
  // An empty rest means the config stands directly in ~/.ssh. The last test refuses a folder
  // config given as its own parent, even when the two are spelled differently.
  if (!below || below->empty() || passes_a_link(dir, ssh_dir) || canonical_key(folder_config) == canonical_key(parent)) {
    return std::unexpected(std::string(kInvalidFolderPathMessage));
  }
  base::diag("delete_session_folder", fmt::format("Deleting folder: {}", debug_text(dir.string())));
  ConfigEdit edit(home, watcher);
  // The text is not used. Reading it stops the delete on an unreadable config, which the parse in
  // trash_records has no error result to report.
  if (auto read = read_utf8_file(folder_config); !read) {
    return fail("Failed to read folder config: {}", read.error().message);
  }
  // A file in the folder that a host outside it still reads would go with the directory.
  if (auto unused = check_folder_files_unused(folder_config, dir, home); !unused) return unused;
  // Every Include into the folder leaves with it, and the hosts it read go to the trash.
  const auto includes = BQ_TRY(plan_folder_include_removal(parent, dir, home));
  const auto records = trash_records(folder_config, includes.files_read, home);
  ProposedEdit proposed{{{}, {}, {dir}}, {}};
  for (const auto& rewrite : includes.rewrites) proposed.files.texts.emplace_back(rewrite.path, rewrite.new_text);
  if (auto kept = check_edit_resolution(proposed, home); !kept) return kept;
  // The trash is filled first and the directory moved last, so when a step in between fails, the
  // folder's files still stand at their old place.
  for (const auto& record : records) {
    if (auto trashed = edit.append_trash(record); !trashed) return trashed;
  }
  if (auto written = write_rewrites(edit, includes.rewrites); !written) return written;
  auto moved = move_to_folder_trash(dir, ssh_dir);
  if (!moved) return fail("Failed to delete folder: {}", moved.error());
  base::diag("delete_session_folder", fmt::format("Moved folder to: {}", debug_text(moved->string())));
  return {};
}

}  // namespace bq::ssh_hosts
