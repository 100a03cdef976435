#pragma once
// The size and last-write time of a pane's file where it lies, on any route: what tells whether the
// file was changed there since the program last looked.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "connection_backend/sftp/api.hpp"
#include "filer/shell_route.hpp"

namespace bq::filer {

// Times are nanoseconds where the route gives them (this machine's own routes, GNU `stat` on the SSH
// command route), whole seconds over SFTP (all its version 3 carries); two stamps of one route compare.
struct RemoteStamp {
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  bool operator==(const RemoteStamp&) const = default;
};

// Each answers nothing when there is no such file (a link counts as what it names), and an error
// when that cannot be told.
using Stamp = std::expected<std::optional<RemoteStamp>, std::string>;

// A path of this machine, taken as written.
[[nodiscard]] Stamp local_stamp(const std::string& path);
// `stat` in the route's shell.
[[nodiscard]] Stamp shell_stamp(const ShellRoute& shell, const std::string& path);
// One STAT over an SFTP connection; only "no such file" is an absence.
[[nodiscard]] Stamp sftp_stamp(sftp::SftpClient& client, const std::string& path);

}  // namespace bq::filer
