#pragma once
// The words of config lines that name local files (keys, certificates, known-hosts files, sockets),
// read as the resolver expands them: the leading tilde, the tokens that depend only on this machine
// (%d %u %i %l %L %%) and ${NAME} variables. The tokens of a connection (%h %n %p %r %C %k) have no
// one value in a file, so a path that holds one is known only up to the directory before it.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bq::ssh_hosts {

// One path word of a line: where it stands in the line (quotes included) and its text.
struct PathWord {
  std::string keyword;  // ASCII-lowercased
  std::size_t offset = 0;
  std::size_t length = 0;
  std::string text;  // quotes removed
};

// Which keywords count. `Moves`: every keyword whose file must follow a move. `Kept`: those whose
// file a host reads or writes for a login (a control socket is made anew, so it is not kept).
enum class PathUse { Moves, Kept };

// The path words of `line` for `use`: none for other keywords, for "none" and for an agent named
// through the environment ("SSH_AUTH_SOCK", "$NAME").
std::vector<PathWord> path_words(std::string_view line, PathUse use);

// A path word expanded: `fixed` is the absolute, normalised part no connection token changes; `rest`
// is what follows it as written (from the component that holds the first connection token on),
// empty when the whole path is fixed. None for a relative path, which ssh reads from its working
// directory, whatever that is.
struct ExpandedPath {
  std::filesystem::path fixed;
  std::string rest;
};
std::optional<ExpandedPath> expand_path_word(std::string_view text, const std::filesystem::path& home);

// Where an expanded path stands against a directory.
enum class PathPlace { Outside, Inside, Unknown };
// Inside: every file the path can name lies in `dir`. Unknown: a connection token decides whether it
// does. Outside: none does.
PathPlace path_place(const ExpandedPath& path, const std::filesystem::path& dir);

// Where a written path word spells its folder: text[ssh_end, dir_end) are the components, as
// written, that lead from a prefix naming ~/.ssh to one naming `dir` (empty when `dir` is ~/.ssh).
// None when no leading parts of the word name ~/.ssh and then `dir`: a variable or a token decides
// them.
struct FolderSpan {
  std::size_t ssh_end = 0;
  std::size_t dir_end = 0;
};
std::optional<FolderSpan> folder_span(std::string_view text, const std::filesystem::path& dir,
                                      const std::filesystem::path& home);

// folder_span, when the components it covers are spelt out: only "%%" of ssh's tokens among them.
std::optional<FolderSpan> spelt_folder_span(std::string_view text, const std::filesystem::path& dir,
                                            const std::filesystem::path& home);

// Whether a written path word holds one of ssh's tokens ("%" forms) or a "${NAME}" variable.
bool has_token(std::string_view text);

// The path word `written` (expanded: `path`, Inside `dir`) as it reads once `dir` is `new_dir`
// (both below ~/.ssh). A word with tokens keeps them, and its "~", "%d" or absolute start: only the
// components that spell the folder change, so every machine and account still reads its own file;
// none when the folder part is not spelt out (a token or variable names it), which cannot be
// rewritten faithfully. A word without tokens is written in the "~/.ssh/" form. Quoted when it must be.
std::optional<std::string> moved_path_word(std::string_view written, const ExpandedPath& path,
                                           const std::filesystem::path& dir, const std::filesystem::path& new_dir,
                                           const std::filesystem::path& home);

// The components of the new folder (`new_dir` below ~/.ssh) with "%" doubled, each after a "/", as
// they stand in a config word; none when `new_dir` is not below ~/.ssh.
std::optional<std::string> written_folder(const std::filesystem::path& new_dir, const std::filesystem::path& home);

// `line` with the word at [offset, offset + length) replaced by `word`.
std::string with_word_replaced(std::string_view line, std::size_t offset, std::size_t length, std::string_view word);

}  // namespace bq::ssh_hosts
