/*
 * Renders an SFTP error as one text for the user, and makes an error out of what a server wrote
 * where its first reply was due.
 */
#include "connection_backend/sftp/sftp_error.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "base/messages.hpp"
#include "panes/api.hpp"

namespace bq::sftp {

std::string SftpError::text() const {
  using enum base::Msg;
  // Indexed by the wire status code, so the order must stay that of StatusCode, from 0 (Ok) to 8
  // (OpUnsupported). A code of 9 or more has no name here and is shown by its number.
  static constexpr std::array<base::Msg, 9> kNames = {SftpStatusOk,        SftpStatusEof,         SftpNoSuchFile,
                                                      SftpPermissionDenied, SftpFailure,          SftpBadMessage,
                                                      SftpNoConnection,    SftpConnectionLost,    SftpOpUnsupported};
  switch (kind) {
    case Kind::Status: {
      // A cause, when set, replaces both the status's name and the server's message. Without one,
      // status 9 with the message "busy" on path "/a" gives "/a: Status 9: busy".
      std::string why = cause;
      if (why.empty()) {
        why = status < kNames.size() ? base::text(kNames[status]) : fmt::format("Status {}", status);
        // OpenSSH's server repeats the status's name; another server's own words say more.
        const bool repeated = status < kNames.size() && message == base::message_template(kNames[status], base::Language::English);
        if (!message.empty() && !repeated) why = fmt::format("{}: {}", why, message);
      }
      return path.empty() ? why : fmt::format("{}: {}", path, why);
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
