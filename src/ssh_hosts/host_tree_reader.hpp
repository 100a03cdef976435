#pragma once
// Reads ~/.ssh/config and the files it includes into the session panel's flat list of hosts and
// folder markers, in file order, depth first. Tolerant: it never fails as a whole; a file that
// cannot be read adds nothing and one diagnostic line says why.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ssh_hosts/output_records.hpp"

namespace bq::ssh_hosts {

// Canonical paths of the files one reading has entered; a file seen again yields nothing.
using VisitedFiles = std::set<std::string>;

// get_session_hosts: the tree of $HOME/.ssh/config, files that are not UTF-8 shown; empty without a
// home directory.
std::vector<SshHost> get_ssh_hosts();

// How a file that is not valid UTF-8 reads. ssh reads it byte by byte, so the panel shows it, each
// invalid byte as U+FFFD; the editors, which write files back, read such a file as nothing.
enum class InvalidBytes { Skip, Show };

// With `notes`, the panel's reading: what it cannot show is said there (host_tree_notes.hpp), and
// the hosts of a file whose path is not UTF-8 text are named there instead of listed.
std::vector<SshHost> parse_ssh_config_file(const std::filesystem::path& path, const std::filesystem::path& ssh_dir,
                                           const std::filesystem::path& home, VisitedFiles& visited,
                                           InvalidBytes invalid = InvalidBytes::Skip,
                                           std::vector<SshTreeNote>* notes = nullptr);

// The tree of `home`'s ~/.ssh/config as the panel shows it, with the notes on what it cannot show.
struct PanelTree {
  std::vector<SshHost> hosts;
  std::vector<SshTreeNote> notes;
};
PanelTree read_panel_tree(const std::filesystem::path& home);
// get_session_tree_notes: the notes of the tree of $HOME/.ssh/config; none without a home directory.
std::vector<SshTreeNote> get_ssh_tree_notes();

// The host entries of one file's text: each entry's position is the line of its own Host line.
// A block runs to the next Host or Match line: its Include lines and the lines after them are part
// of its text, as ssh reads them.
// A block's host and user are its first HostName and User values, the ones ssh uses.
std::vector<SshHost> parse_host_blocks(std::string_view text, const std::optional<std::string>& group,
                                       const std::optional<std::string>& source_file);

// The files one Include value names: quoted words, each word a glob(3) pattern, relative words
// under ~/.ssh; the resolver's own expansion, so both read the same files.
std::vector<std::filesystem::path> expand_include_pattern(std::string_view value, const std::filesystem::path& home);

// The canonical form of a file: realpath, else the absolute path, else the path as given.
std::string canonical_key(const std::filesystem::path& path);
// Whether two paths name one file: their canonical forms agree.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// The folder path ("work", "work/db") of a file in `dir`: none for ~/.ssh itself or outside it.
std::optional<std::string> folder_of(const std::filesystem::path& dir, const std::filesystem::path& ssh_dir);

}  // namespace bq::ssh_hosts
