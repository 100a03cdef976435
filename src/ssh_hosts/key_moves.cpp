/*
 * Moves private keys with their ".pub" and "-cert.pub" companions and can take the moves back.
 * unique_key_moves reduces a list of moves and check_key_move tests one of them, both without
 * changing anything on disk. move_key_pair then works through a MoveJournal, which records each
 * rename and new directory once it has succeeded. It does not roll back by itself: after a failure
 * the caller runs undo on the same journal.
 */
#include "ssh_hosts/key_moves.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include <fmt/format.h>

#include "base/diag.hpp"
#include "base/sys_error.hpp"
#include "ssh_hosts/config_edit.hpp"
#include "ssh_hosts/ssh_paths.hpp"

namespace bq::ssh_hosts {
namespace fs = std::filesystem;
namespace {

fs::path with_pub(const fs::path& path) { return fs::path(path.string() + ".pub"); }
// ssh looks for a key's certificate beside it under this name, so it moves with the key.
fs::path with_cert(const fs::path& path) { return fs::path(path.string() + "-cert.pub"); }

}  // namespace

bool is_default_key_file(const fs::path& path, const fs::path& home) {
  static constexpr std::array<std::string_view, 6> kNames{"id_rsa",     "id_ecdsa", "id_ecdsa_sk",
                                                          "id_ed25519", "id_ed25519_sk", "id_dsa"};
  // Only a bare name directly in .ssh matches: ~/.ssh/id_rsa leaves "id_rsa", while
  // ~/.ssh/work/id_rsa leaves "work/id_rsa" and is no default key.
  const auto rest = strip_dir_prefix(path.lexically_normal(), home / ".ssh");
  if (!rest) return false;
  const auto name = rest->string();
  return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

bool is_movable_key(const fs::path& path, const fs::path& home) {
  if (!path.is_absolute()) return false;
  // Looked for in the path as given, because lexically_normal would fold x/../k into k, and where
  // x is a symlink that can name a different file.
  for (const auto& part : path) {
    if (part == "..") return false;
  }
  const auto rest = strip_dir_prefix(path.lexically_normal(), home / ".ssh");
  return rest && !rest->empty() && !is_default_key_file(path, home);
}

std::expected<std::vector<KeyMove>, std::string> unique_key_moves(const std::vector<KeyMove>& moves) {
  std::vector<KeyMove> out;
  for (const auto& move : moves) {
    const KeyMove m{move.source.lexically_normal(), move.dest.lexically_normal()};
    if (path_compare_key(m.source) == path_compare_key(m.dest)) continue;
    bool repeat = false;
    for (const auto& kept : out) {
      // Sources are compared with sources and destinations with destinations, so A to B plus B to
      // C passes. A to B twice keeps one entry; A to B plus A to C is refused, and so is A to B
      // plus C to B.
      const bool same_source = path_compare_key(kept.source) == path_compare_key(m.source);
      const bool same_dest = path_compare_key(kept.dest) == path_compare_key(m.dest);
      if (same_source && same_dest) repeat = true;
      else if (same_source) return fail("Key listed with two destinations: {}", m.source.string());
      else if (same_dest) return fail(kDestinationKeyExistsMessage, m.dest.string());
    }
    if (!repeat) out.push_back(m);
  }
  return out;
}

std::expected<void, std::string> check_key_move(const KeyMove& move, const fs::path& place) {
  struct stat st {};
  // lstat looks at the entry itself, so a symlink passes even when its target is gone; the rename
  // would move the link, not the target.
  if (::lstat(move.source.c_str(), &st) != 0) return fail("Failed to move key file: {}", base::errno_text(errno));
  if (S_ISDIR(st.st_mode)) return fail("Failed to move key file: {}", base::errno_text(EISDIR));
  if (entry_exists(place)) return fail(kDestinationKeyExistsMessage, move.dest.string());
  if (entry_exists(with_pub(move.source)) && entry_exists(with_pub(place))) {
    return fail(kDestinationPublicKeyExistsMessage, with_pub(move.dest).string());
  }
  if (entry_exists(with_cert(move.source)) && entry_exists(with_cert(place))) {
    return fail(kDestinationCertificateExistsMessage, with_cert(move.dest).string());
  }
  return {};
}

std::expected<void, std::string> MoveJournal::rename(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    return std::unexpected(base::errno_text(errno));
  }
  steps_.push_back({from, to});
  return {};
}

std::expected<void, std::string> MoveJournal::make_dirs(const fs::path& dir) {
  fs::path built;
  for (const auto& part : dir) {
    built /= part;
    // Only directories created here enter the journal. With ~/.ssh present and x/y wanted below
    // it, x and then x/y are recorded, and undo removes x/y first.
    if (::mkdir(built.c_str(), 0700) == 0) {
      steps_.push_back({built, {}});
      continue;
    }
    if (errno != EEXIST) return std::unexpected(base::errno_text(errno));
    // EEXIST also comes back for a plain file. stat follows links, so a symlink to a directory is
    // accepted as a path component.
    struct stat st {};
    if (::stat(built.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::unexpected(base::errno_text(ENOTDIR));
  }
  return {};
}

std::vector<LeftMoved> MoveJournal::undo() {
  std::vector<LeftMoved> left;
  for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
    // rmdir removes only an empty directory, so one that gained another file stays. The no-replace
    // flag likewise keeps undo from overwriting an entry that has since taken the old name.
    const bool undone = step->to.empty()
                            ? ::rmdir(step->from.c_str()) == 0
                            : ::renameat2(AT_FDCWD, step->to.c_str(), AT_FDCWD, step->from.c_str(), RENAME_NOREPLACE) == 0;
    if (!undone) {
      base::diag("move_undo", fmt::format("Could not put back {}: {}", step->from.string(), base::errno_text(errno)));
      if (!step->to.empty()) left.push_back({step->from, step->to});
    }
  }
  steps_.clear();
  std::reverse(left.begin(), left.end());  // in the order the command made them
  return left;
}

std::expected<void, std::string> move_key_pair(const KeyMove& move, MoveJournal& journal) {
  if (path_compare_key(move.source) == path_compare_key(move.dest)) return {};
  if (move.dest.has_parent_path()) {
    if (auto made = journal.make_dirs(move.dest.parent_path()); !made) {
      return fail("Failed to create key destination folder: {}", made.error());
    }
  }
  // Noted before any rename, and the checks of the destination names also run before the private
  // key moves, so a clash they find leaves at most new directories for undo.
  const bool has_pub = entry_exists(with_pub(move.source));
  const bool has_cert = entry_exists(with_cert(move.source));
  if (entry_exists(move.dest)) return fail(kDestinationKeyExistsMessage, move.dest.string());
  if (has_pub && entry_exists(with_pub(move.dest))) return fail(kDestinationPublicKeyExistsMessage, with_pub(move.dest).string());
  if (has_cert && entry_exists(with_cert(move.dest))) {
    return fail(kDestinationCertificateExistsMessage, with_cert(move.dest).string());
  }
  if (auto moved = journal.rename(move.source, move.dest); !moved) {
    if (entry_exists(move.dest)) return fail(kDestinationKeyExistsMessage, move.dest.string());
    return fail("Failed to move key file: {}", moved.error());
  }
  // From here on a failure leaves the private key at its new place; the journal holds that step
  // for the caller's undo.
  if (has_pub) {
    if (auto moved = journal.rename(with_pub(move.source), with_pub(move.dest)); !moved) {
      return fail("Failed to move public key file: {}", moved.error());
    }
  }
  if (has_cert) {
    if (auto moved = journal.rename(with_cert(move.source), with_cert(move.dest)); !moved) {
      return fail("Failed to move certificate file: {}", moved.error());
    }
  }
  return {};
}

}  // namespace bq::ssh_hosts
