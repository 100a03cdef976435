#pragma once
// Which of the five routes a file command of a pane takes, decided in one place from the pane's
// arguments and the `file_transfer_backend` setting. The page's pane words ("LocalFiler", "wsl",
// "SftpFiler") are read here, the backend's word by the settings; the rest of the program speaks of
// sides, backends and routes.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/command_table.hpp"
#include "settings/api.hpp"

namespace bq::transfer {

// What machine a pane shows: this one, this one through the WSL-style shell, or a host over SSH.
enum class PaneSide { Local, Wsl, Remote };

// The arguments every file-pane command carries beside its own, read once.
struct PaneTarget {
  std::optional<std::uint32_t> pane_id;
  std::optional<PaneSide> side;     // none: a pane type no file command serves
  std::optional<std::string> host;  // an empty alias counts as present (and fails the alias check)
  // The page's own words, only for the messages and events that repeat them.
  std::string pane_type, shell_type;
};

// "LocalFiler" is this machine ("wsl" as its shell type: the WSL-style shell), "SftpFiler" a host;
// the words are matched exactly.
PaneTarget read_pane_target(std::optional<std::uint32_t> pane_id, std::string pane_type, std::string shell_type,
                            std::optional<std::string> host);
// Reads `paneId`, `paneType`, `shellType` and `host`; the command table has checked their types.
PaneTarget read_pane_target(const lib::Args& args);

// "Unknown paneType: X, shellType: Y".
std::string unknown_pane_error(const PaneTarget& target);

// The `file_transfer_backend` setting as the settings read it.
using Backend = settings::FileTransferBackend;
// The setting as it is now, copied under the settings lock.
Backend read_backend(lib::CallContext& c);

enum class RouteKind { Local, Wsl, SshCommand, ExternalSftp, BuiltinSftp };

// How a command's routes differ from another's.
struct RouteRules {
  bool pane_id_required = true;   // every remote route needs a pane id (else only the built-in one)
  bool has_external_sftp = true;  // the external SFTP backend takes its route (else the SSH command route)
  // The transfers ask for the pane id before they judge the alias, and judge it as an scp operand
  // ("Invalid host: …") rather than as an alias.
  bool transfer_words = false;
};

struct Route {
  RouteKind kind = RouteKind::Local;
  std::optional<std::uint32_t> pane_id;
  std::string host;  // remote routes: the alias, checked to be safe on an `ssh` command line
  // The pane's listing comes from its SFTP connection (the external SFTP backend), whatever route
  // this command takes: its paths are SFTP paths.
  bool listed_over_sftp = false;
};

// Chooses the route. `backend` is asked only for a remote pane, after the host and pane id checks.
[[nodiscard]] std::expected<Route, std::string> choose_route(const PaneTarget& target, const RouteRules& rules,
                                                             const std::function<Backend()>& backend);
[[nodiscard]] std::expected<Route, std::string> choose_route(const PaneTarget& target, const RouteRules& rules,
                                                             lib::CallContext& c);

}  // namespace bq::transfer
