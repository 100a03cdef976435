#pragma once
// The built-in SFTP sessions and transfer cancel flags, by pane id: created once in app/ and
// registered as shared state.
#include "connection_backend/sftp/builtin_sftp_sessions.hpp"
#include "connection_backend/sftp/cancel_flags.hpp"

namespace bq::connection_backend {

struct BuiltinSftp {
  // Every transfer of a pane, external SFTP trees included, registers here, so one cancel reaches all.
  sftp::TransferCancelFlags cancel_flags;
  sftp::BuiltinSftpSessions sessions;  // after the flags: its background closes end before they go
};

}  // namespace bq::connection_backend
