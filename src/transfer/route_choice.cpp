/*
 * Turns a pane's words into a side, then the side into a route. Local and WSL panes are settled
 * first and need neither host nor settings. A remote pane passes its host and pane id checks
 * before the backend setting is read, and that setting with the command's rules picks the route. A
 * failed check returns its message at once, so the order of the checks decides which message is
 * reported.
 */
#include "transfer/route_choice.hpp"

#include <fmt/format.h>

#include "panes/api.hpp"
#include "transfer/openssh_command.hpp"

namespace bq::transfer {
namespace {

std::optional<PaneSide> side_of(std::string_view pane_type, std::string_view shell_type) {
  // Any shell type but the exact word "wsl", an empty one included, means this machine.
  if (pane_type == "LocalFiler") return shell_type == "wsl" ? PaneSide::Wsl : PaneSide::Local;
  if (pane_type == "SftpFiler") return PaneSide::Remote;
  return std::nullopt;
}

// The alias goes on the `ssh` command line (and into the resolver): one that could be read as an
// option or split into two words is refused before anything starts.
std::expected<void, std::string> check_alias(const RouteRules& rules, const std::string& host) {
  return rules.transfer_words ? check_host(host) : panes::check_host_alias(host);
}

}  // namespace

PaneTarget read_pane_target(std::optional<std::uint32_t> pane_id, std::string pane_type, std::string shell_type,
                            std::optional<std::string> host) {
  // Worked out before the strings are moved into the result, since side_of reads both.
  const auto side = side_of(pane_type, shell_type);
  return PaneTarget{pane_id, side, std::move(host), std::move(pane_type), std::move(shell_type)};
}

PaneTarget read_pane_target(const lib::Args& args) {
  return read_pane_target(args.opt_u32("paneId"), args.text("paneType"), args.text("shellType"), args.opt_text("host"));
}

std::string unknown_pane_error(const PaneTarget& target) {
  return fmt::format("Unknown paneType: {}, shellType: {}", target.pane_type, target.shell_type);
}

Backend read_backend(lib::CallContext& c) {
  return c.state<settings::SettingsState>().read(
      [](const settings::AppSettings& s) { return settings::file_transfer_backend_of(s.file_transfer_backend); });
}

std::expected<Route, std::string> choose_route(const PaneTarget& target, const RouteRules& rules,
                                               const std::function<Backend()>& backend) {
  if (!target.side) return std::unexpected(unknown_pane_error(target));
  if (*target.side == PaneSide::Local) return Route{RouteKind::Local, std::nullopt, {}};
  if (*target.side == PaneSide::Wsl) return Route{RouteKind::Wsl, std::nullopt, {}};
  if (!target.host) return std::unexpected("host required for SFTP");
  const bool id_first = rules.transfer_words;
  // With the id missing and the alias bad, a transfer reports the id here, while other commands
  // report the alias first.
  if (id_first && !target.pane_id) return std::unexpected("paneId required for SFTP");
  if (auto ok = check_alias(rules, *target.host); !ok) return std::unexpected(ok.error());
  if (rules.pane_id_required && !target.pane_id) return std::unexpected("paneId required for SFTP");
  switch (backend()) {
    case Backend::BuiltinSftp:
      // Still needed here: with pane_id_required and transfer_words both false, a missing id has
      // passed the checks above.
      if (!target.pane_id) return std::unexpected("paneId required for SFTP");
      return Route{RouteKind::BuiltinSftp, target.pane_id, *target.host};
    case Backend::ExternalSftp:
      if (rules.has_external_sftp) return Route{RouteKind::ExternalSftp, target.pane_id, *target.host, true};
      // The command runs over ssh, yet its paths are SFTP paths, so the flag is set and
      // require_shell_on_sftp_paths knows to compare the start directories.
      return Route{RouteKind::SshCommand, target.pane_id, *target.host, true};
    case Backend::SshCommand: break;
  }
  return Route{RouteKind::SshCommand, target.pane_id, *target.host};
}

std::expected<Route, std::string> choose_route(const PaneTarget& target, const RouteRules& rules, lib::CallContext& c) {
  return choose_route(target, rules, [&c] { return read_backend(c); });
}

}  // namespace bq::transfer
