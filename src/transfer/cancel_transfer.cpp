#include "transfer/cancel_transfer.hpp"

#include <fmt/format.h>

#include "base/diag.hpp"
#include "transfer/api.hpp"

namespace bq::transfer {

std::expected<void, std::string> cancel_transfer(std::uint32_t pane_id, sftp::TransferCancelFlags& flags,
                                                 TransferRegistry& registry, ExternalSftpConnections& connections) {
  bool found = flags.cancel(pane_id);
  const auto processes = registry.take(pane_id);
  for (const auto& process : processes) {
    base::diag("cancel_transfer", fmt::format("Killing process {} for pane {}", process->pid(), pane_id));
    process->end(kCancelGrace);
  }
  if (!processes.empty()) {
    found = true;
  } else if (connections.remove(pane_id)) {
    found = true;
  }
  if (!found) return std::unexpected(fmt::format("No transfer in progress for pane {}", pane_id));
  return {};
}

// A closing pane waits for nothing: its children are killed at once and reaped by their runners.
// Taken now, so a new pane given the same id keeps its own.
void stop_pane_transfers(sftp::TransferCancelFlags& flags, TransferRegistry& registry, std::uint32_t pane_id) {
  (void)flags.cancel(pane_id);
  for (const auto& process : registry.take(pane_id)) process->kill_now();
}

void cancel_all_transfers(sftp::TransferCancelFlags& flags, TransferRegistry& registry,
                          ExternalSftpConnections& connections) {
  flags.cancel_all();
  registry.end_all();
  connections.remove_all();
}

bool wait_transfers_ended(sftp::TransferCancelFlags& flags, std::chrono::milliseconds timeout) {
  return flags.wait_all_ended(timeout);
}

}  // namespace bq::transfer
