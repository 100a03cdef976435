#include "connection_backend/sftp/sftp_error.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

namespace bq::sftp {

std::string SftpError::text() const {
  static constexpr std::array<std::string_view, 9> kNames = {
      "Ok", "Eof", "No such file", "Permission denied", "Failure", "Bad message", "No connection",
      "Connection lost", "Operation unsupported"};
  switch (kind) {
    case Kind::Status: {
      const std::string name = status < kNames.size() ? std::string(kNames[status]) : fmt::format("Status {}", status);
      return message.empty() ? name : fmt::format("{}: {}", name, message);
    }
    case Kind::Io: return fmt::format("I/O: {}", message);
    case Kind::Timeout: return "Timeout";
    case Kind::Limit: return fmt::format("Limit exceeded: {}", message);
    case Kind::Protocol: return message;
    case Kind::Cancelled: return "Cancelled";
  }
  return message;
}

}  // namespace bq::sftp
