#pragma once
// The file panes' two SFTP routes: the pane's built-in SFTP session and its external SFTP connection.
// Both stand on the SFTP client and the per-pane session caches of the transfer area; until those
// exist, each route answers a clear error and nothing is started.
#include <cstdint>
#include <expected>
#include <string>

#include "filer/filer_target.hpp"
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

// Drops the pane's external SFTP connection, if it has one; never fails.
void forget_external_sftp_connection(std::uint32_t pane_id);

}  // namespace bq::filer

namespace bq::filer {
// What every command of the built-in SFTP route answers until the SFTP sessions exist.
std::unexpected<std::string> builtin_sftp_unavailable();
// The same for the external SFTP route.
std::unexpected<std::string> external_sftp_unavailable();
}  // namespace bq::filer
