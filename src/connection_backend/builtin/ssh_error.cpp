/*
 * Supplies the words and the field list that give SshError its JSON form.
 */
#include "connection_backend/builtin/ssh_error.hpp"

#include <array>

namespace bq::connection_backend {

namespace {
// In the order of SshErrorKind's enumerators: "host_key_unknown" is entry 3, as is HostKeyUnknown.
// A new kind needs its word at the same place.
constexpr std::array<std::string_view, 12> kSshErrorKindWords{
    "invalid_target", "unsupported_configuration", "connection", "host_key_unknown",
    "host_key_changed", "host_key_rejected", "authentication", "authentication_cancelled",
    "channel", "file_transfer", "cancelled", "internal"};
}

std::span<const std::string_view> enum_words(SshErrorKind) { return kSshErrorKindWords; }

const json::RecordSpec<SshError>& record_spec(const SshError*) {
  using json::field;
  // Static, so the returned reference stays valid after the call.
  static const json::RecordSpec<SshError> spec{
      "struct SshError",
      {field<&SshError::kind>("kind"), field<&SshError::message>("message"),
       json::omitted_when_absent<&SshError::detail>("detail")}};
  return spec;
}

}  // namespace bq::connection_backend
