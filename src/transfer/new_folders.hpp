#pragma once
// A folder that a copy makes for a source folder gets the source's permission bits and sticky bit
// under the umask, as `cp -R`, `scp -r` and OpenSSH's `sftp put -r` and `get -r` give them; never
// setuid or setgid. It is made with the owner's rwx added, so its entries can go in even where the
// source denies them to its owner, and it loses those added bits once the entries are in ("sealed").
// A folder that is there already is merged into and keeps its mode.
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "connection_backend/sftp/api.hpp"

namespace bq::transfer {

// This process's umask, read without changing it (umask(2) can only set it, which races other threads).
mode_t process_umask();

// The mode a new folder is asked for; the umask of whoever makes it (this process, the server) applies.
std::uint32_t new_folder_mode(std::uint32_t source_mode);
// Whether a folder made with new_folder_mode must be sealed once its entries are in.
bool needs_seal(std::uint32_t source_mode);

// Makes `dir` for the source folder of `source_mode` (missing parents with the default mode); an
// existing folder, links followed, is used as it is. Gives the mode to seal it with once its entries
// are in, when it was made and needs sealing.
[[nodiscard]] std::expected<std::optional<mode_t>, std::string> make_copied_dir(const std::filesystem::path& dir,
                                                                                std::uint32_t source_mode);
// make_copied_dir below a transfer's target, refused when `dir` is a link: a write through it would
// land outside the target.
[[nodiscard]] std::expected<std::optional<mode_t>, std::string> make_local_dir(const std::filesystem::path& dir,
                                                                               std::uint32_t source_mode);
[[nodiscard]] std::expected<void, std::string> seal_local_dir(const std::filesystem::path& dir, mode_t mode);

// Makes the remote folder `path` for the source folder of `source_mode`, with one MKDIR.
[[nodiscard]] sftp::SftpResult<void> make_remote_dir(sftp::SftpClient& client, const std::string& path,
                                                     std::uint32_t source_mode);
// Seals a remote folder made by make_remote_dir: the owner bits its source lacks are taken away; what
// the server's umask took stays taken.
[[nodiscard]] sftp::SftpResult<void> seal_remote_dir(sftp::SftpClient& client, const std::string& path,
                                                     std::uint32_t source_mode);

}  // namespace bq::transfer
