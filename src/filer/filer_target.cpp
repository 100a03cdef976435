#include "filer/filer_target.hpp"

#include <fmt/format.h>

#include "panes/api.hpp"

namespace bq::filer {

FilerTarget read_filer_target(const lib::Args& args) {
  return FilerTarget{args.opt_u32("paneId"), args.text("paneType"), args.text("shellType"), args.opt_text("host")};
}

std::expected<Route, std::string> decide_route(const FilerTarget& target, const RouteRules& rules,
                                               const std::function<std::string()>& read_backend) {
  if (target.pane_type == "LocalFiler") {
    return Route{target.shell_type == "wsl" ? RouteKind::Wsl : RouteKind::Local, std::nullopt, {}};
  }
  if (target.pane_type != "SftpFiler") {
    return std::unexpected(fmt::format("Unknown paneType: {}, shellType: {}", target.pane_type, target.shell_type));
  }
  if (!target.host) return std::unexpected("host required for SFTP");
  // The alias goes on the `ssh` command line (and into the resolver): one that could be read as an
  // option or split into two words is refused before anything starts.
  if (auto ok = panes::check_host_alias(*target.host); !ok) return std::unexpected(ok.error());
  if (rules.pane_id_required && !target.pane_id) return std::unexpected("paneId required for SFTP");
  const std::string backend = read_backend();
  if (backend == "builtin") {
    if (!target.pane_id) return std::unexpected("paneId required for SFTP");
    return Route{RouteKind::BuiltinSftp, target.pane_id, *target.host};
  }
  if (backend == "sftp" && rules.has_external_sftp) return Route{RouteKind::ExternalSftp, target.pane_id, *target.host};
  return Route{RouteKind::SshCommand, target.pane_id, *target.host};
}

}  // namespace bq::filer
