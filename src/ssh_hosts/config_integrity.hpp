#pragma once
// The integrity check of the ~/.ssh tree: Include words that name no file, folder configs that
// nothing includes any more, and backup copies that an Include pattern reads. It only reads: no file is written and the watcher is not paused.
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

// inspect_ssh_config_integrity for `home`: the candidates sorted by id; none while ~/.ssh/config is
// missing. Include words are read as ssh reads them (quotes, "#"); a glob word that matches nothing
// is no candidate, since an empty conf.d/* is not broken.
[[nodiscard]] std::expected<std::vector<SshConfigRepairCandidate>, std::string> inspect_ssh_config_integrity(
    const std::filesystem::path& home);

// The config file an orphan's Include goes into: the config of the folder one level up when it
// exists, else ~/.ssh/config.
std::filesystem::path orphan_target(const std::filesystem::path& orphan, const std::filesystem::path& home);

}  // namespace bq::ssh_hosts
