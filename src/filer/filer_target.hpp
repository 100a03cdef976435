#pragma once
// The arguments every file-pane command carries beside its own, and the route they choose.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/command_table.hpp"

namespace bq::filer {

struct FilerTarget {
  std::optional<std::uint32_t> pane_id;
  std::string pane_type;
  std::string shell_type;
  std::optional<std::string> host;  // an empty alias counts as present (and fails the alias check)
};

// Reads `paneId`, `paneType`, `shellType` and `host`; the command table has checked their types.
FilerTarget read_filer_target(const lib::Args& args);

enum class RouteKind { Local, Wsl, BuiltinSftp, ExternalSftp, SshCommand };

// How a command's routes differ from another's.
struct RouteRules {
  bool pane_id_required = true;    // every "SftpFiler" route needs a pane id (else only the built-in one)
  bool has_external_sftp = false;  // "sftp" selects the external SFTP route (else the SSH command route)
};

struct Route {
  RouteKind kind = RouteKind::Local;
  std::optional<std::uint32_t> pane_id;
  std::string host;  // "SftpFiler" routes: the alias, checked to be safe on an `ssh` command line
};

// Chooses the route. `read_backend` gives a copy of the `file_transfer_backend` setting; it is called
// only for "SftpFiler" panes, after the host and pane id checks.
[[nodiscard]] std::expected<Route, std::string> decide_route(const FilerTarget& target, const RouteRules& rules,
                                                             const std::function<std::string()>& read_backend);

}  // namespace bq::filer
