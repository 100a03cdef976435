#include "transfer/file_route.hpp"

#include "base/try.hpp"
#include "transfer/external_sftp_connections.hpp"
#include "transfer/remote_shell.hpp"
#include "transfer/routes.hpp"

namespace bq::transfer {
namespace {

// The transfers' checks of a remote pane, in order: host, pane id, then the alias as an scp operand.
constexpr RouteRules kTransferRules{.pane_id_required = true, .has_external_sftp = true, .transfer_words = true};

}  // namespace

std::expected<std::unique_ptr<FileRoute>, std::string> open_file_route(TransferRun& run) {
  const auto route = BQ_TRY(choose_route(run.target, kTransferRules, run.call));
  switch (route.kind) {
    case RouteKind::Local: return local_route(run);
    case RouteKind::Wsl: return wsl_route(run);
    case RouteKind::SshCommand:
      // Its uploads stage and place files, and its downloads learn the sizes to expect, by shell
      // commands: an account that runs none is told before anything is sent.
      if (auto ok = require_remote_shell(&run.call, route, ssh_probe_runner(route.host, run.flag())); !ok)
        return std::unexpected(ok.error());
      if (run.leftovers) run.left_in_part = sweep_leftovers_over_ssh(*run.leftovers, route.host);
      return ssh_command_route(run);
    case RouteKind::ExternalSftp:
      if (run.leftovers && !run.leftovers->on(route.host).empty()) {
        if (auto client = run.call.state<ExternalSftpConnections>().get(*route.pane_id, route.host))
          run.left_in_part = sweep_leftovers(*run.leftovers, route.host, **client);
      }
      return external_sftp_route(run);
    case RouteKind::BuiltinSftp:
      // Its leftovers go once its session is open.
      return builtin_sftp_route(run);
  }
  return std::unexpected(std::string("Unknown file route"));
}

}  // namespace bq::transfer
