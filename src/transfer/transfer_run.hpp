#pragma once
// What one transfer command shares between its items, whatever route it takes: the pane, its progress
// events, its cancel flag (held for the whole command, so a cancel stops every later step too) and
// the record of temporaries a dead connection left on a host.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connection_backend/sftp/api.hpp"
#include "lib/command_table.hpp"
#include "transfer/builtin_sftp_transfer.hpp"
#include "transfer/external_sftp_transfer.hpp"
#include "transfer/pane_child.hpp"
#include "transfer/progress.hpp"
#include "transfer/remote_leftovers.hpp"
#include "transfer/route_choice.hpp"
#include "transfer/scp_upload.hpp"

namespace bq::transfer {

inline constexpr std::string_view kCancelled = "Transfer cancelled";

struct TransferRun {
  TransferRun(const lib::Args& a, lib::CallContext& c);

  lib::CallContext& call;
  PaneTarget target;
  ProgressReporter progress;
  std::optional<sftp::CancelFlagScope> cancel;
  // Temporaries left on a server by a dead connection; null where the app registered none.
  std::shared_ptr<RemoteLeftovers> leftovers;
  // What sweeping those said of files an earlier write left written over only in part: the command's
  // answer says it, whatever else it says.
  std::vector<std::string> left_in_part;

  bool cancelled() const { return cancel && cancel->flag().load(); }
  const std::atomic<bool>* flag() const { return cancel ? &cancel->flag() : nullptr; }
  PaneChildRun child() const { return {target.pane_id, flag(), &call.state<TransferRegistry>()}; }

  // One item's part of the command on a remote route; only once the route is chosen (a host and a
  // pane id are there).
  ScpUploadRun scp(std::uint32_t index, std::uint32_t total);
  ExternalTransfer external(std::uint32_t index, std::uint32_t total);
  BuiltinTransfer builtin(sftp::BuiltinSftpSession& session, std::uint32_t index, std::uint32_t total);
};

}  // namespace bq::transfer
