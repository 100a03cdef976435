#pragma once
// The SFTP client's one error: a status the server answered, or a failure of the session itself.
#include <cstdint>
#include <expected>
#include <string>

namespace bq::sftp {

struct SftpError {
  enum class Kind { Status, Io, Timeout, Limit, Protocol, Cancelled };
  Kind kind = Kind::Protocol;
  std::uint32_t status = 0;  // the server's code, for Kind::Status
  std::string message;

  // "No such file: no such file", "I/O: Broken pipe", "Timeout", "Limit exceeded: …", "Cancelled" (the
  // pane's work was stopped), or the bare message of an unexpected server behaviour.
  std::string text() const;
  bool is_status(std::uint32_t code) const noexcept { return kind == Kind::Status && status == code; }
};

template <class T>
using SftpResult = std::expected<T, SftpError>;

inline std::unexpected<SftpError> sftp_fail(SftpError::Kind kind, std::string message) {
  return std::unexpected(SftpError{kind, 0, std::move(message)});
}

}  // namespace bq::sftp
