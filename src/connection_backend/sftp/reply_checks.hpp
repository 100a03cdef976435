#pragma once
// Turning a reply into the result a request expects: its own reply type, or the error a status
// reply stands for. Shared by the client's requests and its start.
#include <string>
#include <utility>

#include "connection_backend/sftp/sftp_error.hpp"
#include "connection_backend/sftp/sftp_reply.hpp"

namespace bq::sftp {

inline std::unexpected<SftpError> unexpected_packet() { return sftp_fail(SftpError::Kind::Protocol, "Unexpected packet"); }

inline SftpResult<void> expect_ok(const Reply& r) {
  if (r.type != Msg::Status) return unexpected_packet();
  if (r.status != static_cast<std::uint32_t>(StatusCode::Ok))
    return std::unexpected(SftpError{SftpError::Kind::Status, r.status, r.message});
  return {};
}

// A reply of `type`, or the error that a status reply stands for.
inline SftpResult<Reply> expect(SftpResult<Reply> r, Msg type) {
  if (!r) return r;
  if (r->type == type) return r;
  if (r->type == Msg::Status) {
    if (r->status == static_cast<std::uint32_t>(StatusCode::Ok)) return unexpected_packet();
    return std::unexpected(SftpError{SftpError::Kind::Status, r->status, r->message});
  }
  return unexpected_packet();
}

inline bool is_eof(const SftpResult<Reply>& r) {
  return r && r->type == Msg::Status && r->status == static_cast<std::uint32_t>(StatusCode::Eof);
}

}  // namespace bq::sftp
