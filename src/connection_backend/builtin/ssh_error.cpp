#include "connection_backend/builtin/ssh_error.hpp"

#include <array>

namespace bq::connection_backend {

namespace {
constexpr std::array<std::string_view, 12> kSshErrorKindWords{
    "invalid_target", "unsupported_configuration", "connection", "host_key_unknown",
    "host_key_changed", "host_key_rejected", "authentication", "authentication_cancelled",
    "channel", "file_transfer", "cancelled", "internal"};
}

std::span<const std::string_view> enum_words(SshErrorKind) { return kSshErrorKindWords; }

const settings::json::RecordSpec<SshError>& record_spec(const SshError*) {
  using settings::json::field;
  static const settings::json::RecordSpec<SshError> spec{
      "struct SshError",
      {field<&SshError::kind>("kind"), field<&SshError::message>("message"),
       settings::json::omitted_when_absent<&SshError::detail>("detail")}};
  return spec;
}

}  // namespace bq::connection_backend
