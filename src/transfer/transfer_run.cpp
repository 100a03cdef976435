/*
 * Reads the target once per call, then fills a small bundle for each file, in which `index` and
 * `total` say which of how many it is.
 */
#include "transfer/transfer_run.hpp"

#include "transfer/external_sftp_connections.hpp"

namespace bq::transfer {

TransferRun::TransferRun(const lib::Args& a, lib::CallContext& c)
    : call(c), target(read_pane_target(a)), progress(&c.events()), leftovers(c.shared_state<RemoteLeftovers>()) {
  if (target.pane_id) cancel.emplace(c.state<connection_backend::BuiltinSftp>().cancel_flags, *target.pane_id);
}

ScpUploadRun TransferRun::scp(std::uint32_t index, std::uint32_t total) {
  return {progress, *target.host, *target.pane_id, index, total, flag(), leftovers.get()};
}

// The target must hold both a host and a pane id here. The leftovers pointer keeps nothing alive,
// so use the bundle while this run lives.
ExternalTransfer TransferRun::external(std::uint32_t index, std::uint32_t total) {
  return {external_sftp_connections(), progress, flag(), *target.host, *target.pane_id, index, total, leftovers.get()};
}

BuiltinTransfer TransferRun::builtin(sftp::BuiltinSftpSession& session, std::uint32_t index, std::uint32_t total) {
  return {session, call.state<connection_backend::BuiltinSftp>().cancel_flags, progress, *target.pane_id, index, total,
          leftovers.get(), *target.host};
}

}  // namespace bq::transfer
