#pragma once
// The size and last-write time of a pane's file where it lies, on any route: what tells whether the
// file was changed there since the program last looked.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "filer/pane_route.hpp"

namespace bq::filer {

// Times are nanoseconds where the route gives them (this machine's own routes, GNU `stat` on the SSH
// command route), whole seconds over SFTP (all its version 3 carries); two stamps of one route compare.
struct RemoteStamp {
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  bool operator==(const RemoteStamp&) const = default;
};

// Nothing when there is no such file (a link counts as what it names); an error when it cannot be told.
[[nodiscard]] std::expected<std::optional<RemoteStamp>, std::string> remote_stamp(const Route& route, const std::string& path,
                                                                                  lib::CallContext* ctx);

}  // namespace bq::filer
