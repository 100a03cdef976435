#pragma once
// Where the program keeps its own copies of ~/.ssh files (the backup made before each edit, the
// trash of deleted hosts) so that ssh never reads them: a copy that an Include pattern such as
// "config.d/*" matches would make ssh read deleted or old host blocks again.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace bq::ssh_hosts {

// The folder under ~/.ssh that holds the copies no longer kept beside their files.
inline constexpr std::string_view kBackupFolderName = ".backup";

// The glob pattern of every Include word in ~/.ssh/config and every file it reaches, Include lines
// inside Host blocks too (ssh reads those for some host).
std::vector<std::string> tree_include_patterns(const std::filesystem::path& home);

// Whether a pattern matches `file`, as glob(3) would find it: "*" stops at "/" and takes no leading
// ".". A pattern's fixed directory counts as the same one however it is spelt (links resolved).
bool read_by_include(const std::filesystem::path& file, const std::vector<std::string>& patterns);

// The copy of `file` made before an edit: "<file>.bak" beside it, where users know to look, when
// no pattern reaches that path; else ~/.ssh/.backup/<the file's path below ~/.ssh, each "/" written
// "%2F">.bak. Fails when a pattern reaches that too.
[[nodiscard]] std::expected<std::filesystem::path, std::string> backup_path(const std::filesystem::path& file,
                                                                           const std::filesystem::path& home);

// ~/.ssh/config-trash, or ~/.ssh/.backup/config-trash when a pattern reaches the first.
[[nodiscard]] std::expected<std::filesystem::path, std::string> trash_path(const std::filesystem::path& home);

// The place in ~/.ssh/.backup for a copy named after `file` (a backup that a pattern reads is moved
// there by the repair): as backup_path names it, without adding ".bak" again.
std::filesystem::path backup_folder_place(const std::filesystem::path& file, const std::filesystem::path& home);

// Whether a file's name marks it as a backup or trash copy of a config file.
bool is_backup_name(const std::filesystem::path& file);

}  // namespace bq::ssh_hosts
