/*
 * Gives SshError its outward forms, a JSON record and a one-line debug text, and makes one from a
 * library's message. debug_form() joins debug_name(), debug_quoted() and debug_detail(), so quotes
 * and line breaks inside an error's text cannot break up the line. The word tables depend on the
 * numbering of SshErrorKind.
 */
#include "connection_backend/vocabulary/ssh_error.hpp"
#include "base/messages.hpp"

#include <array>

#include <fmt/format.h>

namespace bq::connection_backend {

namespace {
// Entry i here and in the next table stand for the same kind, so a new kind needs an entry at the
// same place in both.
constexpr std::array<std::string_view, 12> kSshErrorKindWords{
    "invalid_target", "unsupported_configuration", "connection", "host_key_unknown",
    "host_key_changed", "host_key_rejected", "authentication", "authentication_cancelled",
    "channel", "file_transfer", "cancelled", "internal"};
constexpr std::array<std::string_view, 12> kSshErrorKindDebugNames{
    "InvalidTarget", "UnsupportedConfiguration", "Connection", "HostKeyUnknown",
    "HostKeyChanged", "HostKeyRejected", "Authentication", "AuthenticationCancelled",
    "Channel", "FileTransfer", "Cancelled", "Internal"};

// Quoted, with quotes, backslashes and control characters escaped; every other character as it is.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Unsigned, because with a signed char UTF-8 bytes from 0x80 up would be negative, pass the
    // test for being below 0x20 and be escaped.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default:
        if (u < 0x20 || u == 0x7f) out += fmt::format("\\u{{{:x}}}", u);
        else out += c;
    }
  }
  out += '"';
  return out;
}
}  // namespace

std::span<const std::string_view> enum_words(SshErrorKind) { return kSshErrorKindWords; }

// at() throws std::out_of_range for a kind that has no entry.
std::string_view debug_name(SshErrorKind kind) { return kSshErrorKindDebugNames.at(static_cast<std::size_t>(kind)); }

// The pointer is not read; its type alone picks the overload. The spec is static because a
// reference to it is returned.
const json::RecordSpec<SshError>& record_spec(const SshError*) {
  using json::field;
  static const json::RecordSpec<SshError> spec{
      "struct SshError",
      {field<&SshError::kind>("kind"), field<&SshError::message>("message"),
       json::omitted_when_absent<&SshError::detail>("detail")}};
  return spec;
}

// An absent detail gives None and an empty one Some(""), so the two stay distinct.
std::string debug_detail(const std::optional<std::string>& detail) {
  return detail ? fmt::format("Some({})", debug_quoted(*detail)) : "None";
}

std::string debug_form(const SshError& error) {
  const std::string detail = debug_detail(error.detail);
  return fmt::format("SshError {{ kind: {}, message: {}, detail: {} }}", debug_name(error.kind), debug_quoted(error.message),
                     detail);
}

// The library's own words go into `detail`, while the message is the general text for a failed
// connection.
SshError to_ssh_error(std::string_view library_error) {
  return SshError::make(SshErrorKind::Connection, base::text(base::Msg::BuiltinConnectFailed), std::string(library_error));
}

}  // namespace bq::connection_backend
