/*
 * Computes new config text after keys or folders move, then writes it with a way back. Config
 * files are read as whole texts, checked for words that cannot be repointed with certainty, and
 * turned into a plan by running line rewriters over them; the planning touches no file. The write
 * step then takes a copy of a file before replacing it, and on failure restores the earlier files
 * in reverse order. When keys move too, they move before the texts are written, and the journal is
 * undone only after the texts are back. The checks belong before the rewriters, because a rewriter
 * leaves a word it cannot handle as it was and reports nothing.
 */
#include "ssh_hosts/reference_rewrites.hpp"

#include <functional>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/diag.hpp"
#include "base/messages.hpp"
#include "base/utf8.hpp"
#include "connection_backend/ssh_config/api.hpp"
#include "platform/atomic_file.hpp"
#include "ssh_hosts/config_lines.hpp"
#include "ssh_hosts/config_read.hpp"
#include "ssh_hosts/host_tree_reader.hpp"
#include "ssh_hosts/path_words.hpp"
#include "ssh_hosts/ssh_paths.hpp"

namespace bq::ssh_hosts {
namespace fs = std::filesystem;
namespace cb = connection_backend;
namespace {

// The place below `new_dir` of a path in `old_dir`; none for a path elsewhere.
std::optional<fs::path> moved_place(const fs::path& path, const fs::path& old_dir, const fs::path& new_dir) {
  const auto rest = strip_dir_prefix(path, old_dir);
  if (!rest) return std::nullopt;
  // An empty rest means the path is the old folder itself. Appending an empty path would add a
  // trailing slash, so `new_dir` is returned as it is.
  return rest->empty() ? new_dir : new_dir / *rest;
}

// `line` with the word at [start, start + length) replaced by `path` in the "~/.ssh/" form.
std::string with_word(std::string_view line, std::size_t start, std::size_t length, const fs::path& path,
                      const fs::path& home) {
  std::string out(line.substr(0, start));
  out += config_word(to_tilde_identity_path(path.string(), home));
  out += line.substr(start + length);
  return out;
}

// The lines of `text` joined again with its own line end, the last one ended too.
std::string join_like(const std::vector<std::string>& lines, std::string_view original) {
  const auto first_break = original.find('\n');
  // The first line break decides for the whole text: "a\r\nb" has its break at index 2 with "\r"
  // before it, so "\r\n" is used. A text that starts with a break, or has none, gets "\n"; the
  // test for a position above 0 keeps the index from going below the start.
  const std::string_view eol = first_break != std::string_view::npos && first_break > 0 && original[first_break - 1] == '\r'
                                   ? "\r\n"
                                   : "\n";
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += eol;
    out += lines[i];
  }
  if (!lines.empty()) out += eol;
  return out;
}

// Two spellings of one file share a canonical key, so the first spelling added is the one kept.
// Callers add their preferred spelling first.
void add_unique(std::vector<fs::path>& files, std::set<std::string>& seen, const fs::path& file) {
  if (seen.insert(canonical_key(file)).second) files.push_back(file);
}

}  // namespace

std::expected<std::vector<ConfigText>, std::string> read_scan_files(const fs::path& home, UnreadOrphans orphans) {
  const auto ssh_dir = home / ".ssh";
  std::vector<fs::path> found;
  if (auto walked = find_config_files(ssh_dir, found); !walked) return std::unexpected(walked.error());
  std::vector<fs::path> files;
  std::set<std::string> seen;
  for (const auto& file : found) add_unique(files, seen, file);
  // Files included under other names: the tree reader gives their canonical paths, spelt here below
  // $HOME/.ssh as the page and the Include lines spell them.
  VisitedFiles visited;
  (void)parse_ssh_config_file(ssh_dir / "config", ssh_dir, home, visited);
  // The visited set holds canonical paths, so they must be compared with the canonical form of the
  // folder. If ~/.ssh links to /data/ssh, the key /data/ssh/extra becomes ~/.ssh/extra below; a
  // key outside the folder gives no rest and is left to read_outside_files.
  const fs::path real_ssh_dir = canonical_key(ssh_dir);
  for (const auto& key : visited) {
    const auto rest = strip_dir_prefix(fs::path(key), real_ssh_dir);
    if (rest && !rest->empty()) add_unique(files, seen, ssh_dir / *rest);
  }
  std::vector<ConfigText> out;
  for (const auto& file : files) {
    auto text = read_utf8_file(file);
    // Being unreadable is forgiven only for a file the walk found and the tree reader did not
    // visit. A visited file that cannot be read is still an error under `Skip`, since its lines
    // count for ssh.
    if (!text && orphans == UnreadOrphans::Skip && !visited.contains(canonical_key(file))) continue;
    if (!text) return std::unexpected(fmt::format("Failed to read config {}: {}", file.string(), text.error().message));
    out.push_back({file, std::move(*text)});
  }
  return out;
}

std::vector<KeyMove> moved_files(const std::vector<KeyMove>& moves) {
  std::vector<KeyMove> out;
  for (const auto& move : moves) {
    // Both sides are normalised because rewrite_identity_line compares the source for equality
    // with an expanded path, which is normalised as well. A source left as "a/../id" would match
    // nothing.
    out.push_back({move.source.lexically_normal(), move.dest.lexically_normal()});
    for (const auto* suffix : {".pub", "-cert.pub"}) {
      // The suffix is added to the full text of the path, not put in place of an extension:
      // "id.work" gives "id.work.pub", whereas replacing the extension would give "id.pub".
      out.push_back({fs::path(move.source.lexically_normal().string() + suffix),
                     fs::path(move.dest.lexically_normal().string() + suffix)});
    }
  }
  return out;
}

namespace {

// The line with each path word that `replace` gives a new text for replaced by it; none when no word
// changes. `replace` gets the word as written and as expanded.
using WordReplacer = std::function<std::optional<std::string>(std::string_view written, const ExpandedPath& named)>;
std::optional<std::string> rewrite_path_words(std::string_view line, const fs::path& home, const WordReplacer& replace) {
  std::string out(line);
  bool changed = false;
  const auto words = path_words(line, PathUse::Moves);
  // From the last word back, so the offsets of the words before stay valid.
  for (auto word = words.rbegin(); word != words.rend(); ++word) {
    const auto named = expand_path_word(word->text, home);
    // A word that does not expand, such as a relative path, never reaches `replace` and stays as
    // written.
    const auto replaced = named ? replace(word->text, *named) : std::nullopt;
    if (!replaced) continue;
    out = with_word_replaced(out, word->offset, word->length, *replaced);
    changed = true;
  }
  if (!changed) return std::nullopt;
  return out;
}

// A moved file's new name as the word names it: a word with tokens keeps them and its start when
// only the file's directory changes and the word spells that directory out; otherwise the
// destination in the "~/.ssh/" form.
std::string moved_file_word(std::string_view written, const KeyMove& move, const fs::path& home) {
  const auto slash = written.rfind('/');
  // The file name is kept as written, tokens included, so this branch works only when the name
  // stays the same. A renamed file falls through to the plain form at the end.
  if (has_token(written) && slash != std::string_view::npos && move.source.filename() == move.dest.filename()) {
    const auto span = spelt_folder_span(written, move.source.parent_path(), home);
    const auto folder = written_folder(move.dest.parent_path(), home);
    // The folder part must end exactly at the last slash, because the text from that slash on is
    // what gets kept. For "%d/.ssh/work/id" moved to the folder "play", `ssh_end` is 7 and
    // `dir_end` and `slash` are 12, so the pieces are "%d/.ssh", "/play" and "/id".
    if (span && folder && span->dir_end == slash) {
      return config_word(std::string(written.substr(0, span->ssh_end)) + *folder + std::string(written.substr(slash)));
    }
  }
  return config_word(to_tilde_identity_path(move.dest.string(), home));
}

}  // namespace

std::expected<std::vector<ConfigText>, std::string> read_outside_files(const fs::path& home) {
  const auto ssh_dir = home / ".ssh";
  VisitedFiles read;
  (void)parse_ssh_config_file(ssh_dir / "config", ssh_dir, home, read);
  const fs::path real_ssh_dir = canonical_key(ssh_dir);
  std::vector<ConfigText> out;
  for (const auto& key : read) {
    // Files below the real ~/.ssh are those read_scan_files covers, so they are passed over here.
    // The rest keep their canonical path, which is also the one shown in messages.
    if (strip_dir_prefix(fs::path(key), real_ssh_dir)) continue;
    auto text = read_utf8_file(key);
    if (!text) return std::unexpected(fmt::format("Failed to read config {}: {}", key, text.error().message));
    out.push_back({key, std::move(*text)});
  }
  return out;
}

std::expected<void, std::string> check_outside_files_keep(const std::vector<ConfigText>& outside, const fs::path& home,
                                                          const std::function<bool(const ExpandedPath& path)>& moves) {
  for (const auto& file : outside) {
    for (const auto line : collect_lines(file.text)) {
      std::vector<std::string> texts;
      for (const auto& word : path_words(line, PathUse::Moves)) texts.push_back(word.text);
      if (const auto parsed = cb::read_config_line(line); parsed && cb::ascii_iequals(parsed->keyword, "include")) {
        for (const auto& word : cb::config_words(parsed->value)) {
          auto named = cb::expand_home_path(word.text, home);
          // Relative Include words are read under ~/.ssh, and they must be made absolute here
          // because expand_path_word gives nothing for a relative path and the word would slip
          // past the check.
          texts.push_back((named.is_absolute() ? named : home / ".ssh" / named).string());
        }
      }
      for (const auto& text : texts) {
        const auto named = expand_path_word(text, home);
        if (!named || !moves(*named)) continue;
        return std::unexpected(base::text(base::Msg::OutsideFileNamesMoved, std::string(base::trim_white_space(line)),
                                          file.path.string(), to_tilde_identity_path(named->fixed.string(), home)));
      }
    }
  }
  return {};
}

std::optional<std::string> rewrite_identity_line(std::string_view line, const std::vector<KeyMove>& moves,
                                                 const fs::path& home) {
  const auto files = moved_files(moves);
  return rewrite_path_words(line, home, [&](std::string_view written, const ExpandedPath& named) -> std::optional<std::string> {
    // A non-empty rest means a connection token has a part in the name, so the word stands for no
    // single file and cannot be matched to one moved key.
    if (!named.rest.empty()) return std::nullopt;
    for (const auto& move : files) {
      if (named.fixed == move.source) return moved_file_word(written, move, home);
    }
    return std::nullopt;
  });
}

std::optional<std::string> rewrite_moved_path_line(std::string_view line, const fs::path& old_dir, const fs::path& new_dir,
                                                   const fs::path& home) {
  return rewrite_path_words(line, home, [&](std::string_view written, const ExpandedPath& named) -> std::optional<std::string> {
    // Outside and Unknown words are both left alone. Leaving an Unknown word unchanged is right
    // only if check_paths_known has run first, as it refuses the move for such words.
    if (path_place(named, old_dir) != PathPlace::Inside) return std::nullopt;
    return moved_path_word(written, named, old_dir, new_dir, home);  // none: check_paths_known refused the move
  });
}

std::expected<void, std::string> check_paths_known(const std::vector<ConfigText>& files, const fs::path& dir,
                                                   const fs::path& home, PathUse use, base::Msg refused) {
  for (const auto& file : files) {
    for (const auto line : collect_lines(file.text)) {
      for (const auto& word : path_words(line, use)) {
        const auto named = expand_path_word(word.text, home);
        const auto place = named ? path_place(*named, dir) : PathPlace::Outside;
        // Inside, but a token or variable spells the folder: no new text says the same on every machine.
        const bool unspelt = place == PathPlace::Inside && has_token(word.text) && !spelt_folder_span(word.text, dir, home);
        // Two cases stop the move. With `dir` ~/.ssh/work, "~/.ssh/%h/id" is Unknown, since the
        // host name decides whether it lies there. A word that is Inside but names the folder
        // through a token cannot be respelt. A word without tokens passes, because it is rewritten
        // in full.
        if (place != PathPlace::Unknown && !unspelt) continue;
        return std::unexpected(base::text(unspelt ? base::Msg::PathFolderTokenBlocksMove : refused,
                                          std::string(base::trim_white_space(line)),
                                          to_tilde_ssh_path(file.path.string(), home),
                                          to_tilde_identity_path(dir.string(), home)));
      }
    }
  }
  return {};
}

std::optional<std::string> rewrite_include_line(std::string_view line, const fs::path& old_dir, const fs::path& new_dir,
                                                const fs::path& home) {
  const auto parsed = cb::read_config_line(line);
  if (!parsed || !cb::ascii_iequals(parsed->keyword, "include")) return std::nullopt;
  // `value` is a view into `line`, so the pointer difference is its index there. Word offsets
  // count from the start of the value: in "Include work/config" the value starts at 8, and a word
  // at offset 0 is replaced at 8 in the line.
  const auto value_start = static_cast<std::size_t>(parsed->value.data() - line.data());
  std::string out(line);
  bool changed = false;
  // From the last word back, so the offsets of the words before stay valid.
  const auto words = cb::config_words(parsed->value);
  for (auto word = words.rbegin(); word != words.rend(); ++word) {
    auto named = cb::expand_home_path(word->text, home);
    if (!named.is_absolute()) named = home / ".ssh" / named;
    // Normalising first lets a word such as "~/.ssh/x/../work/config" match `old_dir`. A relative
    // word that matches comes out in the "~/.ssh/" form.
    const auto to = moved_place(named.lexically_normal(), old_dir, new_dir);
    if (!to) continue;
    out = with_word(out, value_start + word->offset, word->length, *to, home);
    changed = true;
  }
  if (!changed) return std::nullopt;
  return out;
}

std::string rewrite_identity_lines(std::string_view block, const std::vector<KeyMove>& moves, const fs::path& home) {
  std::vector<std::string> out;
  for (const auto line : collect_lines(block)) {
    out.push_back(rewrite_identity_line(line, moves, home).value_or(std::string(line)));
  }
  return join_lines(out);
}

std::vector<FileRewrite> plan_rewrites(const std::vector<ConfigText>& files, const RewriteSteps& steps) {
  std::vector<FileRewrite> plan;
  for (const auto& file : files) {
    const auto text = steps.edit_text ? steps.edit_text(file.path, file.text) : file.text;
    const auto old_lines = collect_lines(file.text);
    std::vector<std::string> lines;
    for (const auto line : collect_lines(text)) {
      std::string current(line);
      for (const auto& rewrite : steps.rewriters) {
        // Rewriters are chained: a later one sees the line as the earlier ones left it, so their
        // order matters when two could change the same word.
        if (auto changed = rewrite(current)) current = std::move(*changed);
      }
      lines.push_back(std::move(current));
    }
    // The comparison is with the lines as read, so a change made by `edit_text` alone also puts
    // the file in the plan. Both ends are given because `edit_text` may add or drop lines.
    if (std::equal(lines.begin(), lines.end(), old_lines.begin(), old_lines.end())) continue;
    // `place` changes only where the result is written; `edit_text` was given the path the file
    // was read from.
    plan.push_back({steps.place ? steps.place(file.path) : file.path, file.text, join_like(lines, file.text)});
  }
  return plan;
}

namespace {

struct WriteFailure {
  std::string error;
  std::vector<fs::path> left_rewritten;  // written, and their old text could not be put back
};

// Writes the plan in order, or restores what it wrote. The failure carries the first error and the
// files whose old text could not be written back, for with_leftovers to report.
std::expected<void, WriteFailure> write_plan(ConfigEdit& edit, const std::vector<FileRewrite>& plan,
                                             const platform::AtomicWriteOptions& options) {
  std::size_t written = 0;
  WriteFailure failure;
  for (; written < plan.size(); ++written) {
    const auto& file = plan[written];
    // The copy comes before the write, so a failed copy leaves this file untouched and
    // with_leftovers has a copy to point to if a later restore fails.
    if (auto backed_up = edit.backup_once(file.path); !backed_up) {
      failure.error = backed_up.error();
      break;
    }
    if (auto done = platform::write_file_atomically(file.path, file.new_text, options); !done) {
      failure.error = fmt::format("Failed to write config {}: {}", file.path.string(), done.error());
      break;
    }
  }
  if (written == plan.size()) return {};
  // `written` is the index of the file that failed, so it is not restored itself. A failure at
  // index 2 restores 1 and then 0; a failure at 0 restores nothing.
  for (std::size_t i = written; i-- > 0;) {
    if (auto restored = platform::write_file_atomically(plan[i].path, plan[i].old_text, options); !restored) {
      base::diag("config_rewrite", fmt::format("Could not restore {}: {}", plan[i].path.string(), restored.error()));
      // Restoring runs backwards, so inserting at the front lists the files in plan order. The
      // loop goes on after a failed restore, to put back as many files as it can.
      failure.left_rewritten.insert(failure.left_rewritten.begin(), plan[i].path);
    }
  }
  return std::unexpected(std::move(failure));
}

// The first error, and what its undoing left behind when it could not undo everything: the user must
// learn which files are not as they were, and where their earlier state is.
std::string with_leftovers(const ConfigEdit& edit, std::string error, const std::vector<LeftMoved>& moved,
                           const std::vector<fs::path>& rewritten) {
  std::vector<std::string> left;
  for (const auto& m : moved) left.push_back(base::text(base::Msg::LeftMoved, m.from.string(), m.now_at.string()));
  for (const auto& file : rewritten) {
    // Every rewritten file was copied first; only a file that did not exist before has no copy.
    const auto copy = edit.backup_of(file);
    left.push_back(copy ? base::text(base::Msg::LeftRewritten, file.string(), copy->string()) : file.string());
  }
  // With nothing left behind the first error is returned unchanged, so the longer message appears
  // only when the undo was incomplete.
  if (left.empty()) return error;
  return fmt::format("{}; {}", error, base::text(base::Msg::UndoIncomplete, fmt::join(left, "; ")));
}

}  // namespace

std::expected<void, std::string> write_rewrites(ConfigEdit& edit, const std::vector<FileRewrite>& plan,
                                                const platform::AtomicWriteOptions& options) {
  auto done = write_plan(edit, plan, options);
  if (!done) return std::unexpected(with_leftovers(edit, std::move(done.error().error), {}, done.error().left_rewritten));
  return {};
}

std::expected<void, std::string> move_keys_and_write(ConfigEdit& edit, MoveJournal& journal,
                                                    const std::vector<KeyMove>& moves, const std::vector<FileRewrite>& plan,
                                                    const platform::AtomicWriteOptions& options) {
  WriteFailure failure;
  for (const auto& move : moves) {
    if (auto moved = move_key_pair(move, journal); !moved) {
      failure.error = moved.error();
      break;
    }
  }
  // An empty error text is the sign that the moves all succeeded. After a failed move no config is
  // written, and only the journal has to be undone.
  if (failure.error.empty()) {
    auto written = write_plan(edit, plan, options);
    if (written) return {};
    failure = std::move(written.error());
  }
  // The undo must follow write_plan's own restoring. A planned path may lie in a folder that has
  // already moved, and the old texts can be put back there only while the folder is still at its
  // new place.
  const auto left_moved = journal.undo();
  return std::unexpected(with_leftovers(edit, std::move(failure.error), left_moved, failure.left_rewritten));
}

}  // namespace bq::ssh_hosts
