#include "app/shut_down.hpp"

#include <chrono>

#include "base/diag.hpp"
#include "connection_backend/sftp/api.hpp"
#include "platform/child_groups.hpp"
#include "transfer/api.hpp"

namespace bq::app {
namespace {

// How long cancelled transfers have to clean up while their connections still live: a partial file
// on a server goes too then, and a staging folder whose scp ended on its SIGTERM.
constexpr std::chrono::milliseconds kTransferCleanup{2000};
// How long children have after SIGHUP and SIGTERM (scp ends its ssh, a shell its jobs) before their
// groups are killed.
constexpr std::chrono::milliseconds kChildGrace{1000};
// How long a transfer that waited on one of those children has to clean up once it is gone.
constexpr std::chrono::milliseconds kLateCleanup{2000};

}  // namespace

void shut_down(lib::AppContext& context) {
  const auto builtin_sftp = context.states.get<connection_backend::BuiltinSftp>();
  const auto registry = context.states.get<transfer::TransferRegistry>();
  const auto connections = context.states.get<transfer::ExternalSftpConnections>();
  // Without the states (the end came before setup) no transfer can have started.
  if (!builtin_sftp || !registry || !connections) {
    platform::end_all_child_groups(kChildGrace);
    return;
  }
  auto& flags = builtin_sftp->cancel_flags;
  transfer::cancel_all_transfers(flags, *registry, *connections);
  const bool ended = transfer::wait_transfers_ended(flags, kTransferCleanup);
  platform::end_all_child_groups(kChildGrace);
  if (!ended && !transfer::wait_transfers_ended(flags, kLateCleanup)) {
    base::diag("quit", "ending while a transfer is still cleaning up");
  }
}

}  // namespace bq::app
