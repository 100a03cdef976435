#pragma once
// Before a folder's directory goes: the files in it that something outside the folder still uses.
#include <expected>
#include <filesystem>
#include <string>

namespace bq::ssh_hosts {

// Refused when a line that ssh reads outside the folder (any file ~/.ssh/config reads, apart from
// the folder's own files and those they include) names a file in `dir` that a login reads: a key with
// its ".pub" or "-cert.pub", a certificate, a known-hosts or revocation file, an agent socket, a
// control socket that stands there, a script or file that a ProxyCommand, KnownHostsCommand,
// LocalCommand or Match exec runs or reads, a PKCS11Provider or SecurityKeyProvider library, an
// XAuthLocation program, a forward's local socket. A path only its connection tokens place is
// refused too, since it may name one, and so is a command that names the folder other than as a word
// of its own. The message names the block (its Host or Match line), its file and the path; for a
// control path with tokens, the line and its pattern too.
[[nodiscard]] std::expected<void, std::string> check_folder_files_unused(const std::filesystem::path& folder_config,
                                                                         const std::filesystem::path& dir,
                                                                         const std::filesystem::path& home);

}  // namespace bq::ssh_hosts
