#pragma once
// The error of the built-in SSH and SFTP code. Shown as its message; sent to the page as an object
// whose `detail` key is left out when there is no detail.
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

struct SshError {
  SshErrorKind kind = SshErrorKind::Internal;
  std::string message;
  std::optional<std::string> detail;
};
const json::RecordSpec<SshError>& record_spec(const SshError*);

}  // namespace bq::connection_backend
