#pragma once
// The paths that hosts run or load: the words of a ProxyCommand, KnownHostsCommand or LocalCommand
// line and of a Match line's exec command (a shell command, or for KnownHostsCommand a program and its
// arguments), the PKCS11Provider and SecurityKeyProvider libraries, the XAuthLocation program and the
// local socket of a LocalForward or RemoteForward. A command's text is not a path list: only a word of its own that names a place, in the
// forms the path keywords take ("~", %d, ${NAME}, absolute), can be followed; any other mention of a
// folder (glued to other text, quoted, behind "$HOME") is something no edit can tell the meaning of.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ssh_hosts/path_words.hpp"

namespace bq::ssh_hosts {

// One whole word of a run line that names a place: where it stands in the line and what it names.
struct RunWord {
  std::size_t offset = 0;
  std::size_t length = 0;
  std::string text;
  ExpandedPath named;
};

// How one run line stands against a directory.
struct RunPathUse {
  std::string keyword;          // as written; for a Match line its "exec" criterion
  std::vector<RunWord> inside;  // whole words that name places in the directory
  // The directory is named some other way, or a connection token decides whether a word names it.
  bool unclear = false;
};

// None for a line of another keyword, or one that names nothing in `dir`.
std::optional<RunPathUse> run_paths_in(std::string_view line, const std::filesystem::path& dir,
                                       const std::filesystem::path& home);

// The word with `dir` replaced by `new_dir` (both below ~/.ssh), in the form it was written in:
// "~/.ssh/fr/p.sh" becomes "~/.ssh/fr2/p.sh", "%d/.ssh/fr/p.sh" "%d/.ssh/fr2/p.sh". None when the word
// does not spell ~/.ssh and `dir` as leading parts of its own, or the new place holds a character
// the shell would split or expand there (white space, a quote, "$", "~", "%" and the like).
std::optional<std::string> moved_run_word(std::string_view text, const std::filesystem::path& dir,
                                          const std::filesystem::path& new_dir, const std::filesystem::path& home);

}  // namespace bq::ssh_hosts
