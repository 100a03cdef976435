#include "connection_backend/sftp/sftp_error.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "base/messages.hpp"
#include "panes/api.hpp"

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
    case Kind::Protocol:
    case Kind::ServerText: return message;
    case Kind::Cancelled: return "Cancelled";
  }
  return message;
}

std::optional<SftpError> server_text_error(std::span<const std::byte> text) {
  auto said = panes::last_output_lines(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  if (said.empty()) return std::nullopt;
  return SftpError{SftpError::Kind::ServerText, 0, base::text(base::Msg::SftpServerWroteText, said)};
}

}  // namespace bq::sftp
