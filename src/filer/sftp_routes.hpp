#pragma once
// The file panes' two SFTP routes: the pane's built-in SFTP session (over the program's own SSH
// client) and its external SFTP connection (an `ssh -s … sftp` child), each kept per pane.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "connection_backend/sftp/api.hpp"
#include "filer/pane_route.hpp"
#include "filer/records.hpp"

namespace bq::filer {

[[nodiscard]] std::expected<DirListing, std::string> builtin_sftp_list_dir(const Route& route, const std::string& path,
                                                                           lib::CallContext* ctx);
[[nodiscard]] std::expected<DirListing, std::string> external_sftp_list_dir(const Route& route, const std::string& path,
                                                                            lib::CallContext* ctx);

// The request path of the built-in SFTP route: "~" and the empty path (white space around them
// ignored) are the SFTP start directory "."; a leading "~/" becomes "./"; any other path is used as
// it came, so a name with leading or trailing spaces keeps them.
std::string normalize_remote_path(std::string_view path);

// The pane's built-in SFTP session (opened on first use, prompting through the page when needed);
// its error is the connection's sentence, unchanged.
[[nodiscard]] std::expected<std::shared_ptr<sftp::BuiltinSftpSession>, std::string> pane_sftp_session(
    const Route& route, lib::CallContext* ctx);

// "Builtin SFTP: {}" with the SFTP client's text.
std::unexpected<std::string> builtin_sftp_error(const sftp::SftpError& error);

// Drops the pane's external SFTP connection, if it has one; never fails.
void forget_external_sftp_connection(std::uint32_t pane_id);

}  // namespace bq::filer
