#pragma once
// The SFTP client's one error: a status the server answered, or a failure of the session itself.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace bq::sftp {

struct SftpError {
  // ServerText: the server wrote text where its first reply should be (a nologin shell, a start-up
  // file); the message holds its words.
  enum class Kind { Status, Io, Timeout, Limit, Protocol, Cancelled, ServerText };
  Kind kind = Kind::Protocol;
  std::uint32_t status = 0;  // the server's code, for Kind::Status
  std::string message;
  // For Kind::Status: the path the request named (the file of a handle), when known.
  std::string path;
  // For Kind::Status: why, in the interface language, where the server sent only its plain failure
  // and the client found out the reason by asking afterwards (sftp/failure_cause.hpp).
  std::string cause;

  // A status as "PATH: REASON" ("/srv/a: No such file", "/srv/b: File exists"), the server's message
  // after the reason where it says more than the status's name; "I/O: Broken pipe", "Timeout",
  // "Limit exceeded: …", "Cancelled" (the pane's work was stopped), or the bare message of an
  // unexpected server behaviour or of its text.
  std::string text() const;
  bool is_status(std::uint32_t code) const noexcept { return kind == Kind::Status && status == code; }
};

template <class T>
using SftpResult = std::expected<T, SftpError>;

inline std::unexpected<SftpError> sftp_fail(SftpError::Kind kind, std::string message) {
  return std::unexpected(SftpError{kind, 0, std::move(message)});
}

// The error of a server that wrote `text` where its first reply should be, with its last lines cleaned
// and cut short; nothing when no words are left (no text, or only escape sequences and blanks).
std::optional<SftpError> server_text_error(std::span<const std::byte> text);

}  // namespace bq::sftp
