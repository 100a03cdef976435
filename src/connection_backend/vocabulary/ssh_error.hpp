#pragma once
// The error of the built-in SSH and SFTP code. Shown as its message; sent to the page as an object
// whose `detail` key is left out when there is no detail; written to diagnostics in its record form.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json/record.hpp"

namespace bq::connection_backend {

enum class SshErrorKind {
  InvalidTarget,
  UnsupportedConfiguration,
  Connection,
  HostKeyUnknown,
  HostKeyChanged,
  HostKeyRejected,
  Authentication,
  AuthenticationCancelled,
  Channel,
  FileTransfer,
  Cancelled,
  Internal,
};
std::span<const std::string_view> enum_words(SshErrorKind);
// "HostKeyChanged" for host_key_changed: the name the diagnostic form uses.
std::string_view debug_name(SshErrorKind kind);

struct SshError {
  SshErrorKind kind = SshErrorKind::Internal;
  std::string message;
  std::optional<std::string> detail;

  static SshError make(SshErrorKind kind, std::string message, std::optional<std::string> detail = std::nullopt) {
    return SshError{kind, std::move(message), std::move(detail)};
  }
  // What the pane shows: the message alone.
  const std::string& display() const { return message; }
  // What a file pane or a dialog shows, so that the failure says why: the message, then ": " and the
  // detail when there is one.
  std::string explained() const { return detail ? message + ": " + *detail : message; }
  bool operator==(const SshError&) const = default;
};
const json::RecordSpec<SshError>& record_spec(const SshError*);

// An optional text as diagnostics show it: Some("…") with escapes, or None.
std::string debug_detail(const std::optional<std::string>& detail);
// One line for stderr: SshError { kind: Connection, message: "…", detail: None }
std::string debug_form(const SshError& error);

// An error of the SSH client library, by its text.
SshError to_ssh_error(std::string_view library_error);

}  // namespace bq::connection_backend
