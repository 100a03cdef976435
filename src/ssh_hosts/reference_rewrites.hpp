#pragma once
// Pointing the path lines (IdentityFile, CertificateFile, known-hosts files, sockets) and Include
// lines at files that moved. Every new text is computed before
// the first write; only files with a changed line are written (other lines and line ends kept as
// they were, and the last line ended with a line break); and when a write fails, the files already
// written get their old text back.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/messages.hpp"
#include "ssh_hosts/config_edit.hpp"
#include "ssh_hosts/path_words.hpp"
#include "ssh_hosts/key_moves.hpp"

namespace bq::ssh_hosts {

// One config file's planned edit. `path` is where the file is written, which differs from where it
// was read when its folder moves first.
struct FileRewrite {
  std::filesystem::path path;
  std::string old_text;
  std::string new_text;
};

// A config file's text as read for the rewrites.
struct ConfigText {
  std::filesystem::path path;
  std::string text;
};

// The files the rewrites visit, read: every file named "config" below ~/.ssh and every file below
// ~/.ssh that the tree reads (one included under another name), each once. Fails with the directory
// walk's message or "Failed to read config {}: {}"; with `Skip`, a file that ssh does not read and
// that cannot be read as text is left out instead, for an edit that only what ssh reads depends on.
enum class UnreadOrphans { Fail, Skip };
[[nodiscard]] std::expected<std::vector<ConfigText>, std::string> read_scan_files(
    const std::filesystem::path& home, UnreadOrphans orphans = UnreadOrphans::Fail);

// The files ssh reads (from ~/.ssh/config through its Include lines) whose real place lies outside
// ~/.ssh, read. The rewrites never write them: they belong to other tools or other trees.
[[nodiscard]] std::expected<std::vector<ConfigText>, std::string> read_outside_files(const std::filesystem::path& home);
// Refused with base::Msg::OutsideFileNamesMoved when a path word (PathUse::Moves) or an Include word of
// those files names a place for which `moves` is true.
[[nodiscard]] std::expected<void, std::string> check_outside_files_keep(
    const std::vector<ConfigText>& outside, const std::filesystem::path& home,
    const std::function<bool(const ExpandedPath& path)>& moves);

// One line's new text, or none to keep it.
using LineRewriter = std::function<std::optional<std::string>(std::string_view line)>;

// The files that move with each key: the key, its ".pub" and its "-cert.pub", each to the same
// name beside the destination.
std::vector<KeyMove> moved_files(const std::vector<KeyMove>& moves);

// A line whose path words (every keyword that names a file, read as the resolver expands them) name
// a moved file of `moves` (moved_files): each such word becomes the destination in the "~/.ssh/" form;
// the indentation, keyword, other words and comment stay.
std::optional<std::string> rewrite_identity_line(std::string_view line, const std::vector<KeyMove>& moves,
                                                 const std::filesystem::path& home);
// A line whose path words lie in `old_dir` (tokens of the connection after the directory kept as
// written): the same places below `new_dir`.
std::optional<std::string> rewrite_moved_path_line(std::string_view line, const std::filesystem::path& old_dir,
                                                   const std::filesystem::path& new_dir, const std::filesystem::path& home);
// Refused with `refused` (the line, its file and the directory) when a path word of `use` in the files
// may name a file in `dir` but only its connection tokens decide whether it does.
[[nodiscard]] std::expected<void, std::string> check_paths_known(const std::vector<ConfigText>& files,
                                                               const std::filesystem::path& dir,
                                                               const std::filesystem::path& home, PathUse use,
                                                               base::Msg refused);
// An Include line: each word that names a path in `old_dir` (relative words read under ~/.ssh, as ssh
// reads them) names the same place below `new_dir`; other words, spacing and the comment stay.
std::optional<std::string> rewrite_include_line(std::string_view line, const std::filesystem::path& old_dir,
                                                 const std::filesystem::path& new_dir, const std::filesystem::path& home);

// A host block with its IdentityFile lines pointed at the moves' destinations, lines joined with "\n".
std::string rewrite_identity_lines(std::string_view block, const std::vector<KeyMove>& moves,
                                   const std::filesystem::path& home);

// How one command edits the read files: `edit_text` first changes a file's whole text (for the
// Include line of a moved folder), then each line passes the rewriters; `place` maps where a file was
// read to where it is written.
struct RewriteSteps {
  std::vector<LineRewriter> rewriters;
  std::function<std::string(const std::filesystem::path& file, std::string text)> edit_text;
  std::function<std::filesystem::path(const std::filesystem::path& file)> place;
};
// The planned edits, only of files with a changed line.
std::vector<FileRewrite> plan_rewrites(const std::vector<ConfigText>& files, const RewriteSteps& steps);

// Writes the planned texts in order, each after its backup copy. On a failure ("Backup failed: {}",
// "Failed to write config {}: {}") the files written before it get their old text back; a file that
// cannot is named in the error, with its backup copy. `options` go to every write (tests).
[[nodiscard]] std::expected<void, std::string> write_rewrites(ConfigEdit& edit, const std::vector<FileRewrite>& plan,
                                                             const platform::AtomicWriteOptions& options = {});

// Moves the keys through `journal`, then writes the plan. Any failure puts back the files written
// and undoes the journal, with whatever the caller had recorded in it before; what cannot be put back
// (an entry left moved, a file left rewritten with its backup copy) is named in the error.
[[nodiscard]] std::expected<void, std::string> move_keys_and_write(ConfigEdit& edit, MoveJournal& journal,
                                                                  const std::vector<KeyMove>& moves,
                                                                  const std::vector<FileRewrite>& plan,
                                                                  const platform::AtomicWriteOptions& options = {});

}  // namespace bq::ssh_hosts
