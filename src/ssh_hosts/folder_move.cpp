/*
 * Renames a session folder, moves it under another parent, or does both at once, and keeps the
 * config lines that lead into it pointing at the right place. rename_session_folder checks the
 * request and fills a FolderMove, which move_session_folder carries out. That one first refuses
 * what cannot be followed, then plans all new texts in memory and has check_edit_resolution
 * compare the result. Only then is the directory renamed, followed by the keys and the texts,
 * since both may be bound for the new directory.
 */
#include "ssh_hosts/folder_move.hpp"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "base/diag.hpp"
#include "base/messages.hpp"
#include "base/sys_error.hpp"
#include "base/try.hpp"
#include "platform/home.hpp"
#include "ssh_hosts/config_edit.hpp"
#include "ssh_hosts/config_read.hpp"
#include "ssh_hosts/edit_resolution.hpp"
#include "ssh_hosts/host_scoped_include.hpp"
#include "ssh_hosts/host_tree_reader.hpp"
#include "ssh_hosts/identity_moves.hpp"
#include "ssh_hosts/include_lines.hpp"
#include "ssh_hosts/include_patterns.hpp"
#include "ssh_hosts/key_files.hpp"
#include "ssh_hosts/key_moves.hpp"
#include "ssh_hosts/reference_rewrites.hpp"
#include "ssh_hosts/run_path_rewrites.hpp"
#include "ssh_hosts/ssh_paths.hpp"

namespace bq::ssh_hosts {
namespace fs = std::filesystem;
namespace {

// The places one move works with, all filled before move_session_folder runs. folder_config and
// folder_dir name the folder before the rename, new_dir after it.
struct FolderMove {
  fs::path home;
  fs::path ssh_dir;
  fs::path folder_config;
  fs::path folder_dir;
  fs::path original_parent;
  fs::path target_parent;
  fs::path new_dir;
};

// A place in the old directory as it will be named after the rename; other places as they are.
fs::path after_rename(const fs::path& path, const FolderMove& m) {
  // With ~/.ssh/a renamed to ~/.ssh/b, ~/.ssh/a/x/config becomes ~/.ssh/b/x/config. The directory
  // itself is a case of its own, because joining an empty path would leave a trailing slash.
  const auto rest = strip_dir_prefix(path, m.folder_dir);
  if (!rest) return path;
  return rest->empty() ? m.new_dir : m.new_dir / *rest;
}

// Both parent files are read with the rest; one the scan did not find (included from outside the
// ~/.ssh walk) is read here.
std::expected<void, std::string> add_parents(std::vector<ConfigText>& files, const FolderMove& m) {
  const std::pair<const fs::path*, std::string_view> parents[] = {
      {&m.original_parent, "Failed to read original parent config: {}"},
      {&m.target_parent, "Failed to read target parent config: {}"}};
  for (const auto& [parent, message] : parents) {
    // A parent added in the first round is found in the second, so when both are one file it is
    // not listed twice.
    const bool read = std::any_of(files.begin(), files.end(), [&](const auto& f) { return same_file(f.path, *parent); });
    if (read) continue;
    auto text = read_utf8_file(*parent);
    if (!text) return fail(message, text.error().message);
    files.push_back({*parent, std::move(*text)});
  }
  return {};
}

// The outside keys that go along: named by the folder's hosts, movable, present, and named by no
// block outside the folder. Keys inside the folder travel with its directory.
std::expected<std::vector<KeyMove>, std::string> keys_going_along(const FolderMove& m, const std::vector<ConfigText>& files) {
  // The parse also fills folder_files with the files it reads, which is how named_outside tells
  // the folder's own blocks from others. One user in another file is enough to keep a key where it
  // is, since its path there would otherwise break.
  VisitedFiles folder_files;
  const auto hosts = parse_ssh_config_file(m.folder_config, m.ssh_dir, m.home, folder_files);
  const auto users = key_users(files, m.home);
  const auto named_outside = [&](const fs::path& key) {
    return std::any_of(users.begin(), users.end(), [&](const KeyUser& user) {
      return !folder_files.contains(canonical_key(user.file)) &&
             std::find(user.keys.begin(), user.keys.end(), key) != user.keys.end();
    });
  };
  std::vector<KeyMove> moves;
  for (const auto& host : hosts) {
    for (const auto& text : identity_files_in_block(host.raw_block, m.home, m.ssh_dir)) {
      const auto key = fs::path(text).lexically_normal();
      std::error_code ec;
      if (strip_dir_prefix(key, m.folder_dir) || !is_movable_key(key, m.home)) continue;
      if (!fs::exists(fs::symlink_status(key, ec)) || named_outside(key)) continue;
      // Every key lands at the top of the new directory under its own file name: ~/.ssh/id_work
      // goes to ~/.ssh/b/id_work, even if the host naming it stands in a nested folder. Two hosts
      // with one key add the same move twice, hence the pass through unique_key_moves.
      moves.push_back({key, m.new_dir / key.filename()});
    }
  }
  return unique_key_moves(moves);
}

// The folder's Include line in its parent when it stands inside a block: ssh reads the folder only
// while that block applies, which a line appended to another parent cannot keep.
std::optional<IncludeInBlock> include_inside_block_of(const fs::path& parent, const fs::path& folder_config,
                                                      const fs::path& home) {
  const auto text = read_utf8_file(parent);
  return text ? include_inside_block(*text, folder_config, home) : std::nullopt;
}

std::expected<void, std::string> move_session_folder(ConfigEdit& edit, const FolderMove& m) {
  if (auto read = read_utf8_file(m.folder_config); !read) return fail("Failed to read folder config: {}", read.error().message);
  // The two conditions are independent. Between two parent files in one directory the folder can
  // change parent without being renamed, and then only the Include line moves; with neither change
  // there is nothing to do.
  const bool renames = path_compare_key(m.folder_dir) != path_compare_key(m.new_dir);
  const bool same_parent = same_file(m.original_parent, m.target_parent);
  if (!renames && same_parent) return {};
  std::error_code ec;
  if (renames && fs::exists(fs::symlink_status(m.new_dir, ec))) return fail("Failed to rename folder: {}", base::errno_text(EEXIST));

  auto files = BQ_TRY(read_scan_files(m.home));
  if (auto added = add_parents(files, m); !added) return added;
  if (auto known = check_paths_known(files, m.folder_dir, m.home, PathUse::Moves, base::Msg::PathTokensBlockMove); !known) {
    return known;
  }
  const auto outside = BQ_TRY(read_outside_files(m.home));
  // A path counts as affected unless it is surely outside the folder, so one that only its
  // connection tokens place counts as well.
  if (auto kept = check_outside_files_keep(outside, m.home, [&](const ExpandedPath& p) {
        return path_place(p, m.folder_dir) != PathPlace::Outside;
      });
      !kept) {
    return kept;
  }
  if (auto runs = check_run_paths_movable(files, outside, m.folder_dir, m.new_dir, m.home); !runs) return runs;
  auto read_by_ssh = files;
  read_by_ssh.insert(read_by_ssh.end(), outside.begin(), outside.end());
  if (auto patterns = check_include_patterns_follow(read_by_ssh, m.folder_dir, m.new_dir, m.home); !patterns) return patterns;
  const auto moves = BQ_TRY(keys_going_along(m, files));
  for (const auto& move : moves) {
    // Before the rename, the destination's place is still in the old directory.
    if (auto free = check_key_move(move, m.folder_dir / move.dest.filename()); !free) return std::unexpected(free.error());
  }
  const auto new_config = m.new_dir / "config";
  RewriteSteps steps;
  // With a new parent, the word naming the old config leaves one file and a line naming the new
  // config enters the other. Merely rewriting the path would leave the folder under its old
  // parent. Each helper's value_or keeps the text when there is nothing to change.
  steps.edit_text = [&](const fs::path& file, std::string text) {
    if (same_parent) return text;  // the Include rewrite below points the line at the new name
    if (same_file(file, m.original_parent)) text = remove_include_word(text, m.folder_config, m.home).value_or(text);
    // The shared insert puts the line above the Host blocks, where ssh reads it for every host.
    if (same_file(file, m.target_parent)) text = insert_include_line(text, new_config, m.home).value_or(text);
    return text;
  };
  // Keys need their own list of moves because they come from outside the folder; the other three
  // rewriters map the old directory to the new one.
  steps.rewriters = {
      [&](std::string_view line) { return rewrite_identity_line(line, moves, m.home); },
      [&](std::string_view line) { return rewrite_include_line(line, m.folder_dir, m.new_dir, m.home); },
      [&](std::string_view line) { return rewrite_moved_path_line(line, m.folder_dir, m.new_dir, m.home); },
      [&](std::string_view line) { return rewrite_run_line(line, m.folder_dir, m.new_dir, m.home); },
  };
  // The folder's own files are read at their old paths but written after the rename, so the plan
  // needs their later places.
  steps.place = [&](const fs::path& file) { return after_rename(file, m); };
  const auto plan = plan_rewrites(files, steps);
  ProposedEdit proposed;
  // The comparison must see the tree as it will stand, so the directory, the keys and the new
  // texts are all declared. A move without a rename declares no directory move.
  if (renames) proposed.files.moves.emplace_back(m.folder_dir, m.new_dir);
  for (const auto& move : moved_files(moves)) proposed.files.moves.emplace_back(move.source, move.dest);
  for (const auto& rewrite : plan) proposed.files.texts.emplace_back(rewrite.path, rewrite.new_text);
  if (auto kept = check_edit_resolution(proposed, m.home); !kept) return kept;

  MoveJournal journal;
  // The directory goes first: the key destinations and the rewritten files inside the folder lie
  // in new_dir, which exists only from here on.
  if (renames) {
    if (auto moved = journal.rename(m.folder_dir, m.new_dir); !moved) return fail("Failed to rename folder: {}", moved.error());
  }
  return move_keys_and_write(edit, journal, moves, plan);
}

}  // namespace

std::expected<void, std::string> rename_session_folder(const RenameSessionFolderInput& input, SshWatcher* watcher) {
  const auto home = BQ_TRY(platform::home_dir());
  if (!input.folder_source_file) return std::unexpected(std::string("folder_source_file is required"));
  FolderMove m{.home = home, .ssh_dir = home / ".ssh"};
  m.folder_config = BQ_TRY(check_config_path(*input.folder_source_file, home));
  m.target_parent = BQ_TRY(config_target(home, input.parent_source_file));
  m.original_parent = BQ_TRY(config_target(home, input.original_parent_source_file));
  if (auto named = check_folder_name(input.new_name); !named) return std::unexpected(named.error());
  m.folder_dir = m.folder_config.parent_path();
  const auto below = strip_dir_prefix(m.folder_dir, m.ssh_dir);
  // Only a folder below ~/.ssh, reached without a link, is moved, and only to a place below it.
  if (!below || below->empty() || passes_a_link(m.folder_dir, m.ssh_dir)) {
    return std::unexpected(std::string("Invalid folder path"));
  }
  const auto target_dir = m.target_parent.parent_path();
  if (passes_a_link(target_dir, m.ssh_dir)) return std::unexpected(std::string("Cannot get target parent directory"));
  // Any result means the target parent stands in the folder or below it: ~/.ssh/a cannot move
  // under ~/.ssh/a/x/config. An empty rest, for a parent directly in the folder, is refused too.
  if (strip_dir_prefix(target_dir, m.folder_dir)) return std::unexpected(std::string(kMoveIntoItselfMessage));
  // These tests apply only to a change of parent. A rename in place leaves the Include line where
  // it stands, so a block around it goes on applying.
  if (canonical_key(m.target_parent) != canonical_key(m.original_parent)) {
    if (auto allowed = check_hosts_may_go_into(m.target_parent, home); !allowed) return allowed;
    if (auto scoped = include_inside_block_of(m.original_parent, m.folder_config, home)) {
      return std::unexpected(base::text(base::Msg::ScopedFolderMove, scoped->include_line, scoped->block_line));
    }
  }
  // The new directory lies beside the target parent, so one path covers both a new name and a new
  // parent: parent ~/.ssh/work/config and name "db" give ~/.ssh/work/db.
  m.new_dir = target_dir / input.new_name;
  base::diag("rename_session_folder", fmt::format("Renaming {} to {}", m.folder_dir.string(), m.new_dir.string()));
  ConfigEdit edit(home, watcher);
  return move_session_folder(edit, m);
}

}  // namespace bq::ssh_hosts
