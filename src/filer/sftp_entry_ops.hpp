#pragma once
// The entry commands' steps on the built-in SFTP route: each request goes out on the pane's session
// unchanged (no "~" expansion) and a failure reads "Builtin SFTP: {}" with the SFTP client's text.
// The owner has no SFTP request that takes a name: `chown` runs on the pane's connection instead.
#include <cstdint>
#include <functional>
#include <vector>
#include <expected>
#include <optional>
#include <string>

#include "connection_backend/sftp/api.hpp"
#include "filer/entry_route.hpp"
#include "filer/work_stop.hpp"

namespace bq::filer {

// One MKDIR with no attributes: the server picks the mode; an existing folder is an error.
[[nodiscard]] std::expected<void, std::string> sftp_make_dir(sftp::SftpClient& client, const std::string& path);
// OPEN with write and create (never truncate), then CLOSE: an existing file keeps its content.
[[nodiscard]] std::expected<void, std::string> sftp_touch(sftp::SftpClient& client, const std::string& path);
// LSTAT, then REMOVE for anything but a folder, whose tree goes depth first, each folder after its
// contents. A link is removed, never followed. A folder that resolves to the root or the login
// directory is refused. The walk ends with "Delete cancelled" once `stop` is set.
[[nodiscard]] std::expected<void, std::string> sftp_delete_tree(sftp::SftpClient& client, const std::string& path,
                                                                const WorkStop& stop);
// One LSTAT per test (a link counts as there), or one STAT for a folder that would merge, each on
// `path_of(test.path)`; only "no such file" is an absence.
[[nodiscard]] sftp::SftpResult<std::vector<bool>> sftp_exist(
    sftp::SftpClient& client, const std::vector<ExistenceTest>& tests,
    const std::function<std::string(const std::string&)>& path_of);

// The mode as the built-in route reads it: octal digits after any leading zeros, fitting 32 bits.
std::optional<std::uint32_t> parse_octal_mode(std::string_view mode);
// SETSTAT with the permissions alone; "Invalid chmod mode" for a mode that is not octal.
[[nodiscard]] std::expected<void, std::string> sftp_set_mode(sftp::SftpClient& client, const std::string& path,
                                                             const std::string& mode);

// `chown -- OWNER PATH` on an exec channel of the pane's connection, as the SSH command route sends
// it (each operand one quoted word, run by `sh` whatever the login shell). Only exit status 0 is a
// success: "リモートコマンドが終了コード {} で失敗しました" for another status and
// "リモートコマンドの終了状態を取得できません" for none, each followed by the first line of the
// command's standard error when it wrote one.
[[nodiscard]] std::expected<void, std::string> sftp_chown(const sftp::BuiltinSftpSessions& sessions,
                                                          std::uint32_t pane_id, const std::string& owner,
                                                          const std::string& path);

}  // namespace bq::filer
