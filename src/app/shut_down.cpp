#include "app/shut_down.hpp"

#include <chrono>

#include "base/diag.hpp"
#include "connection_backend/sftp/api.hpp"
#include "platform/child_groups.hpp"
#include "transfer/api.hpp"

namespace bq::app {
namespace {

// How long children have after SIGTERM (scp ends its ssh, a shell its jobs) before their groups are killed.
constexpr std::chrono::milliseconds kChildGrace{1000};
// How long cancelled transfers have to clean up their files once their children are gone.
constexpr std::chrono::milliseconds kTransferCleanup{3000};

}  // namespace

void shut_down(lib::AppContext& context) {
  const auto builtin_sftp = context.states.get<connection_backend::BuiltinSftp>();
  const auto registry = context.states.get<transfer::TransferRegistry>();
  const auto connections = context.states.get<transfer::ExternalSftpConnections>();
  // Without the states (the end came before setup) no transfer can have started.
  if (builtin_sftp && registry && connections) transfer::cancel_all_transfers(builtin_sftp->cancel_flags, *registry, *connections);
  platform::end_all_child_groups(kChildGrace);
  if (builtin_sftp && !transfer::wait_transfers_ended(builtin_sftp->cancel_flags, kTransferCleanup)) {
    base::diag("quit", "ending while a transfer is still cleaning up");
  }
}

}  // namespace bq::app
