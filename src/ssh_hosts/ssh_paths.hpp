#pragma once
// Path helpers of the ~/.ssh tree tools. Paths are compared as Linux compares them: byte for byte,
// letter case significant, so two spellings are two files. No file-system access unless a function
// says so.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bq::ssh_hosts {

// The path as text. Kept as one name so the tree's records spell paths the same everywhere.
std::string path_to_string(const std::filesystem::path& path);

// The text by which two paths count as the same config file or folder: the path text without
// trailing "/" characters. Nothing else is normalised; the file system is not consulted.
std::string path_compare_key(const std::filesystem::path& path);

// `path` relative to `directory` when it is that directory (the empty path) or lies below it,
// whole components compared; none otherwise.
std::optional<std::filesystem::path> strip_dir_prefix(const std::filesystem::path& path,
                                                      const std::filesystem::path& directory);

// The leading part of `path` up to and including its first component named ".ssh" (ASCII case
// ignored); none when it has none.
std::optional<std::filesystem::path> ssh_root_of(const std::filesystem::path& path);

// The .ssh roots of the two directories, each once (path_compare_key); ~/.ssh when neither has one.
std::vector<std::filesystem::path> config_scan_roots(const std::filesystem::path& home, const std::filesystem::path& first,
                                                     const std::filesystem::path& second);

// A path under $HOME/.ssh (whole components) as "~/.ssh/rest"; $HOME/.ssh itself as "~/.ssh/".
// Any other text is returned trimmed and otherwise unchanged, so "/backup/.ssh/id" stays as it is.
std::string to_tilde_identity_path(std::string_view text, const std::filesystem::path& home);
// The form of a config file in an Include line: "~/.ssh/config", "~/.ssh/work/config"; a path
// outside $HOME/.ssh is returned as it is.
std::string to_tilde_ssh_path(std::string_view text, const std::filesystem::path& home);

// An IdentityFile value as a path: "~/.ssh/rest" under `ssh_dir` when given, ".ssh/rest" under the
// parent of `ssh_dir`, "~/rest" under the home directory; anything else as it stands (a relative
// value stays relative).
std::filesystem::path resolve_identity_path(std::string_view value, const std::filesystem::path& home,
                                            const std::optional<std::filesystem::path>& ssh_dir);

// Whether `path` lies outside `ssh_dir` or any component from `ssh_dir` down to it is a symbolic
// link (reads the file system).
bool passes_a_link(const std::filesystem::path& path, const std::filesystem::path& ssh_dir);

// Whether anything, a dangling link included, stands at `path` (reads the file system).
bool entry_exists(const std::filesystem::path& path);

// The paths whose metadata can be read, as text.
std::vector<std::string> existing_path_texts(const std::vector<std::filesystem::path>& paths);
// The paths that are files (links followed), not directories.
std::vector<std::filesystem::path> existing_files(const std::vector<std::filesystem::path>& paths);

}  // namespace bq::ssh_hosts
