#pragma once
// Every OpenSSH command line of the transfers, built in one place. The host is one argument after
// "--", so no alias can become an option (`-oProxyCommand=…`), and it may not hold white space or
// control characters. Remote paths given to a remote shell are single-quoted; scp's own remote paths
// are not (scp speaks SFTP and takes them literally), but a download source is a pattern to it, so its
// glob characters are escaped. Local operands are absolute, so none reads as "host:path". Every one
// runs with BatchMode=yes: nobody answers a question on its terminal, so no password or
// keyboard-interactive attempt is made for a host that needs one; it fails with the server's reason. Host keys are always checked as the
// user's configuration says; nothing here turns that off.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace bq::transfer {

using Argv = std::vector<std::string>;

// Refuses an empty host, one that starts with "-", and any white space or control character.
[[nodiscard]] std::expected<void, std::string> check_host(std::string_view host);

// Each ' written as '\'' (nothing else changes): put between single quotes, one word for a POSIX shell.
std::string escape_single_quotes(std::string_view text);
// 'text' with its quotes escaped — one word for a POSIX shell, whatever the text holds.
std::string shell_quote(std::string_view text);
// The text with \ * ? [ ] { } escaped by a backslash, so scp matches the one file it names.
std::string escape_glob(std::string_view text);

// A remote path as one word for the remote shell: single-quoted, but a leading "~" or "~/" stays
// outside the quotes so the shell still puts the home folder there.
std::string remote_shell_word(std::string_view path);
// ssh -o BatchMode=yes -- HOST SCRIPT (the script as one argument, for the remote shell).
[[nodiscard]] std::expected<Argv, std::string> remote_script_command(std::string_view host, std::string script);

// ssh -o BatchMode=yes -s -- HOST sftp
[[nodiscard]] std::expected<Argv, std::string> sftp_subsystem_command(std::string_view host);
// ssh -o BatchMode=yes -- HOST "test -d 'PATH'"
[[nodiscard]] std::expected<Argv, std::string> remote_is_dir_command(std::string_view host, std::string_view remote_path);
// scp -o BatchMode=yes [-r] -- LOCAL HOST:REMOTE
[[nodiscard]] std::expected<Argv, std::string> scp_upload_command(std::string_view host, std::string_view local_path,
                                                                  std::string_view remote_path, bool recursive);
// scp -o BatchMode=yes [-rp] -- HOST:ESCAPED_REMOTE LOCAL
[[nodiscard]] std::expected<Argv, std::string> scp_download_command(std::string_view host, std::string_view remote_path,
                                                                    std::string_view local_path, bool recursive);
// scp -o BatchMode=yes -rp -- HOST:ESCAPED_REMOTE… LOCAL_DIR: each source into the one folder.
[[nodiscard]] std::expected<Argv, std::string> scp_download_into_command(std::string_view host,
                                                                         const std::vector<std::string>& remote_paths,
                                                                         std::string_view local_dir);

}  // namespace bq::transfer
