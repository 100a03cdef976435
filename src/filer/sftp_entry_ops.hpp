#pragma once
// The entry commands' steps on the built-in SFTP route: each request goes out on the pane's session
// unchanged (no "~" expansion) and a failure reads "Builtin SFTP: {}" with the SFTP client's text.
#include <expected>
#include <optional>
#include <string>

#include "connection_backend/sftp/sftp_client.hpp"

namespace bq::filer {

// One MKDIR with no attributes: the server picks the mode; an existing folder is an error.
[[nodiscard]] std::expected<void, std::string> sftp_make_dir(sftp::SftpClient& client, const std::string& path);
// OPEN with write and create (never truncate), then CLOSE: an existing file keeps its content.
[[nodiscard]] std::expected<void, std::string> sftp_touch(sftp::SftpClient& client, const std::string& path);
// LSTAT, then REMOVE for anything but a folder, whose tree goes depth first, each folder after its
// contents. A link is removed, never followed. A folder that resolves to the root or the login
// directory is refused.
[[nodiscard]] std::expected<void, std::string> sftp_delete_tree(sftp::SftpClient& client, const std::string& path);
// The mode as the built-in route reads it: octal digits after any leading zeros, fitting 32 bits.
std::optional<std::uint32_t> parse_octal_mode(std::string_view mode);
// SETSTAT with the permissions alone; "Invalid chmod mode" for a mode that is not octal.
[[nodiscard]] std::expected<void, std::string> sftp_set_mode(sftp::SftpClient& client, const std::string& path,
                                                             const std::string& mode);

}  // namespace bq::filer
