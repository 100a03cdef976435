#pragma once
// The built-in SFTP sessions and transfer cancel flags, by pane id.
#include "connection_backend/sftp/builtin_sftp_sessions.hpp"
#include "connection_backend/sftp/cancel_flags.hpp"

namespace bq::connection_backend {

struct BuiltinSftp {
  sftp::BuiltinSftpSessions& sessions = sftp::builtin_sftp_sessions();
  // Every transfer of a pane, external SFTP trees included, registers here, so one cancel reaches all.
  sftp::TransferCancelFlags& cancel_flags = sftp::transfer_cancel_flags();
};

}  // namespace bq::connection_backend
