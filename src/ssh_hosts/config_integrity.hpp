#pragma once
// The integrity check of the ~/.ssh tree: Include words that name no file, folder configs that
// nothing includes any more, backup copies that an Include pattern reads, and files that start with a
// byte order mark. It only reads: no file is written and the watcher is not paused.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "ssh_hosts/output_records.hpp"

namespace bq::ssh_hosts {

inline constexpr std::string_view kMissingIncludeKind = "missing_include";
inline constexpr std::string_view kOrphanConfigKind = "orphan_config";
// A backup or trash copy (".bak", "config-trash") that an Include pattern reads, so ssh takes old or
// deleted host blocks from it.
inline constexpr std::string_view kIncludedBackupKind = "included_backup";
// A config file that ssh reads, or would read once its orphan repair is made, that starts with a
// UTF-8 byte order mark: ssh refuses the whole file.
inline constexpr std::string_view kConfigBomKind = "config_bom";

// inspect_ssh_config_integrity for `home`: the candidates sorted by id; none while ~/.ssh/config is
// missing. Include words are read as ssh reads them (quotes, "#"); a glob word that matches nothing
// is no candidate, since an empty conf.d/* is not broken.
[[nodiscard]] std::expected<std::vector<SshConfigRepairCandidate>, std::string> inspect_ssh_config_integrity(
    const std::filesystem::path& home);

// The config file an orphan's Include goes into: the config of the folder one level up when it
// exists, else ~/.ssh/config.
std::filesystem::path orphan_target(const std::filesystem::path& orphan, const std::filesystem::path& home);

}  // namespace bq::ssh_hosts
