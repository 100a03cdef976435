#pragma once
// A file written over keeps what it was. Every copy here puts a whole new file in the old one's place
// (a rename), so the new file is first given the old one's permission bits, and its owner and group
// where the account may set them: what a copy into the old file itself would have kept, as `cp`,
// `scp` and OpenSSH's `sftp` keep it. Setuid, setgid and sticky are not carried onto new content.
// One form for each side a file is written on: this machine, an SFTP server, a host's shell.
#include <sys/stat.h>
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "connection_backend/sftp/api.hpp"

namespace bq::transfer {

// The regular file that a rename onto `target` would replace, links not followed; none when nothing,
// or something other than a regular file, is there.
std::optional<struct stat> replaced_file(const std::filesystem::path& target);

// The open file `fd`, about to be renamed onto `target`: the replaced file's owner, group and
// permission bits when there is one, else `new_mode`. A refused owner or group stays as it is.
[[nodiscard]] std::expected<void, std::string> set_written_mode(int fd, const std::filesystem::path& target,
                                                                mode_t new_mode);

// The regular file at `staged` (links not followed), about to be renamed onto `target`: takes the
// replaced file's owner, group and permission bits when there is one; anything else stays unchanged.
[[nodiscard]] std::expected<void, std::string> keep_replaced_attrs(const std::filesystem::path& staged,
                                                                   const std::filesystem::path& target);

// The remote file open as `handle`, about to replace `existing`: takes its owner and group where the
// account may set them, then its permission bits. Refusals are left as they are.
void keep_remote_attrs(sftp::SftpClient& client, const std::string& handle, const sftp::Attrs& existing);
// The same, given `mine`, what FSTAT of `handle` gave just now (no owner or group in it: they are left).
void keep_remote_attrs(sftp::SftpClient& client, const std::string& handle, const sftp::Attrs& existing,
                       const sftp::Attrs& mine);

// A shell step that gives the file `from` the permission bits, and where the account may set them
// the owner and group, of the regular file `to` when there is one (both are shell words), before
// `from` is renamed over it; it exits 1 when the mode cannot be set. Read from `ls -ldn`, which every
// POSIX host has (GNU's `stat -c` and `chmod --reference` are not everywhere). It sets positional
// parameters: run it in a subshell where they matter.
std::string keep_attrs_script(const std::string& to, const std::string& from);

}  // namespace bq::transfer
