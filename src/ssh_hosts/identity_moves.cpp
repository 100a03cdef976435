/*
 * Lists the key files a host block names that could follow it to another folder under ~/.ssh, and
 * carries out the moves that were confirmed. get_movable_key_files only reads: it pairs keys with
 * destinations and uses key_users to find the aliases that share them. move_identity_files takes
 * the confirmed pairs, checks the paths, works out the new config texts and tests the outcome, and
 * only then lets move_keys_and_write change files. The two calls share no state, so the second
 * reads the config files afresh.
 */
#include "ssh_hosts/identity_moves.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/try.hpp"
#include "connection_backend/ssh_config/api.hpp"
#include "platform/home.hpp"
#include "ssh_hosts/config_edit.hpp"
#include "ssh_hosts/edit_resolution.hpp"
#include "ssh_hosts/config_lines.hpp"
#include "ssh_hosts/key_files.hpp"
#include "ssh_hosts/key_moves.hpp"
#include "ssh_hosts/ssh_paths.hpp"

namespace bq::ssh_hosts {
namespace fs = std::filesystem;
namespace cb = connection_backend;
namespace {

// Looks at the entry itself, so a symlink whose target is gone still counts as existing.
bool exists_no_follow(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// Appends to the whole name instead of replacing an extension: work.key becomes work.key.pub, not
// work.pub.
fs::path with_pub(const fs::path& path) { return fs::path(path.string() + ".pub"); }
fs::path with_cert(const fs::path& path) { return fs::path(path.string() + "-cert.pub"); }

std::vector<std::string> aliases_naming(const std::vector<KeyUser>& users, const fs::path& key) {
  std::vector<std::string> aliases;
  for (const auto& user : users) {
    if (std::find(user.keys.begin(), user.keys.end(), key) == user.keys.end()) continue;
    aliases.insert(aliases.end(), user.aliases.begin(), user.aliases.end());
  }
  // std::unique drops only neighbouring equals, so the sort must come first: web, db, web turns
  // into db, web, web and then db, web.
  std::sort(aliases.begin(), aliases.end());
  aliases.erase(std::unique(aliases.begin(), aliases.end()), aliases.end());
  return aliases;
}

}  // namespace

std::vector<KeyUser> key_users(const std::vector<ConfigText>& files, const fs::path& home) {
  std::vector<KeyUser> users;
  for (const auto& file : files) {
    // This entry takes the keys named before the first Host line. It also guarantees that
    // users.back() below exists when a file starts with an IdentityFile line.
    users.push_back({file.path, {}, {}});
    for (const auto line : collect_lines(file.text)) {
      const auto parsed = cb::read_config_line(line);
      if (!parsed) continue;
      const auto keyword = cb::ascii_lower(parsed->keyword);
      if (keyword == "host" || keyword == "match") {
        users.push_back({file.path, keyword == "host" ? host_alias_words(parsed->value) : std::vector<std::string>{}, {}});
      } else if (keyword == "include") {
        users.push_back({file.path, {}, {}});  // lines after an Include belong to no Host block above it
      } else if (const auto value = identity_line_value(line)) {
        // Normalized the same way as in get_movable_key_files, because aliases_naming compares
        // paths by plain equality: ~/.ssh/a/../k and ~/.ssh/k must come out alike.
        users.back().keys.push_back(resolve_identity_path(value->path, home, home / ".ssh").lexically_normal());
      }
    }
  }
  return users;
}

std::expected<std::vector<MovableKeyFile>, std::string> get_movable_key_files(const GetMovableKeyFilesInput& input) {
  const auto home = BQ_TRY(platform::home_dir());
  const auto from = BQ_TRY(config_target(home, input.from_source_file));
  const auto to = BQ_TRY(config_target(home, input.to_source_file));
  const auto target_dir = to.parent_path();
  // Keys only ever move within ~/.ssh: a target file elsewhere (included from outside) takes none.
  const auto below = strip_dir_prefix(target_dir, home / ".ssh");
  // A move within one folder leaves the keys where they belong, so this too answers an empty list
  // and not an error.
  if (!below || path_compare_key(from.parent_path()) == path_compare_key(target_dir)) return std::vector<MovableKeyFile>{};
  std::vector<MovableKeyFile> out;
  std::optional<std::vector<KeyUser>> users;  // read once, and only when a key is listed
  for (const auto& text : identity_files_in_block(input.raw_block, home, home / ".ssh")) {
    const auto key = fs::path(text).lexically_normal();
    // A path that ends in a slash has no file name, so no destination could be built from it.
    if (!key.has_filename() || !is_movable_key(key, home)) continue;
    const auto dest = target_dir / key.filename();
    if (path_compare_key(dest) == path_compare_key(key)) continue;
    // A block may name one key twice, or in two spellings that normalize to the same path; only
    // the first adds an entry.
    const bool listed = std::any_of(out.begin(), out.end(), [&](const auto& f) { return f.key_path == key.string(); });
    if (listed) continue;
    if (!users) users = key_users(BQ_TRY(read_scan_files(home)), home);
    MovableKeyFile file{.key_path = key.string(), .dest_path = dest.string(), .shared_hosts = aliases_naming(*users, key)};
    if (exists_no_follow(with_pub(key))) {
      file.public_key_path = with_pub(key).string();
      file.public_dest_path = with_pub(dest).string();
    }
    if (exists_no_follow(with_cert(key))) {
      file.certificate_path = with_cert(key).string();
      file.certificate_dest_path = with_cert(dest).string();
    }
    out.push_back(std::move(file));
  }
  return out;
}

std::expected<std::string, std::string> move_identity_files(const MoveIdentityFilesInput& input, SshWatcher* watcher) {
  const auto home = BQ_TRY(platform::home_dir());
  std::vector<KeyMove> asked;
  for (const auto& confirm : input.confirms) {
    if (!confirm.move_it) continue;
    // The paths come from the caller, so both ends are checked here whatever get_movable_key_files
    // listed. One refused path ends the call before any file is touched.
    auto source = BQ_TRY(check_key_path(confirm.key_path, home));
    auto dest = BQ_TRY(check_key_path(confirm.dest_path, home));
    if (is_default_key_file(source, home)) {
      return std::unexpected(fmt::format("Default key files stay in ~/.ssh: {}", source.string()));
    }
    asked.push_back({std::move(source), std::move(dest)});
  }
  const auto moves = BQ_TRY(unique_key_moves(asked));
  // With nothing ticked the block goes back unchanged, and no config file is read.
  if (moves.empty()) return input.raw_block;

  ConfigEdit edit(home, watcher);
  for (const auto& move : moves) {
    if (auto free = check_key_move(move, move.dest); !free) return std::unexpected(free.error());
  }
  const auto files_moving = moved_files(moves);
  // The rewrite plan below covers only what read_scan_files returns. A reference in one of these
  // outside files would keep the old path, so one that names a moving file refuses the whole move.
  // The test matches only a path with no remainder after its fixed part.
  const auto outside = BQ_TRY(read_outside_files(home));
  if (auto kept = check_outside_files_keep(outside, home, [&](const ExpandedPath& p) {
        return p.rest.empty() && std::any_of(files_moving.begin(), files_moving.end(),
                                             [&](const KeyMove& m) { return m.source == p.fixed; });
      });
      !kept) {
    return std::unexpected(kept.error());
  }
  const auto plan = plan_rewrites(BQ_TRY(read_scan_files(home)),
                                  {.rewriters = {[&](std::string_view line) { return rewrite_identity_line(line, moves, home); }}});
  // Gathers the file moves and the new texts together, so that the check judges the state after
  // both, while the disk still holds the old one.
  ProposedEdit proposed;
  for (const auto& move : files_moving) proposed.files.moves.emplace_back(move.source, move.dest);
  for (const auto& rewrite : plan) proposed.files.texts.emplace_back(rewrite.path, rewrite.new_text);
  if (auto kept = check_edit_resolution(proposed, home); !kept) return std::unexpected(kept.error());
  MoveJournal journal;
  if (auto done = move_keys_and_write(edit, journal, moves, plan); !done) return std::unexpected(done.error());
  // The caller's block is separate text from the files just written, so the same moves are applied
  // to it; otherwise it would still name the old key paths.
  return rewrite_identity_lines(input.raw_block, moves, home);
}

}  // namespace bq::ssh_hosts
