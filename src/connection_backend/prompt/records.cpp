/*
 * Tells the JSON layer how the prompt records and their two enums are spelled. Overload resolution
 * does the selection: a record_spec overload is picked by the type of its unnamed pointer and an
 * enum_words overload by its unnamed enum, so the argument's value is never read. The records
 * nest, with BuiltinHostKeyPrompt holding a HostKeyInfo that holds a list of OtherKnownHostKey,
 * and each of the three has its own spec. Nothing here changes after it is built, so callers may
 * keep the returned references and spans.
 */
#include "connection_backend/prompt/records.hpp"

#include <array>

namespace bq::connection_backend {

using json::field;
using json::Presence;
using json::RecordSpec;

namespace {
// The words stand in the order of the enumerators: PrivateKeyPassphrase has the value 1 and its
// word is at index 1. An enumerator added or moved must be matched here.
constexpr std::array<std::string_view, 3> kAuthKindWords{"password", "private_key_passphrase", "keyboard_interactive"};
constexpr std::array<std::string_view, 3> kHostKeyStatusWords{"match", "unknown", "changed"};
}  // namespace

std::span<const std::string_view> enum_words(BuiltinAuthPromptKind) { return kAuthKindWords; }
std::span<const std::string_view> enum_words(HostKeyStatus) { return kHostKeyStatusWords; }

const RecordSpec<BuiltinAuthPrompt>& record_spec(const BuiltinAuthPrompt*) {
  using P = BuiltinAuthPrompt;
  // Built on the first call and shared by later ones; the language lets one thread construct it
  // while others wait.
  static const RecordSpec<P> spec{"struct BuiltinAuthPrompt",
                                  {field<&P::request_id>("request_id"), field<&P::session_id>("session_id"),
                                   field<&P::pane_id>("pane_id"), field<&P::host>("host"), field<&P::user>("user"),
                                   field<&P::port>("port"), field<&P::kind>("kind"), field<&P::message>("message"),
                                   field<&P::can_save>("can_save"), field<&P::alias>("alias"), field<&P::hop>("hop")}};
  return spec;
}

const RecordSpec<OtherKnownHostKey>& record_spec(const OtherKnownHostKey*) {
  using P = OtherKnownHostKey;
  static const RecordSpec<P> spec{"struct OtherKnownHostKey",
                                  {field<&P::algorithm>("algorithm"), field<&P::fingerprint>("fingerprint"),
                                   field<&P::file>("file"), field<&P::line>("line")}};
  return spec;
}

const RecordSpec<HostKeyInfo>& record_spec(const HostKeyInfo*) {
  using P = HostKeyInfo;
  static const RecordSpec<P> spec{"struct HostKeyInfo",
                                  {field<&P::host>("host"), field<&P::port>("port"), field<&P::algorithm>("algorithm"),
                                   field<&P::fingerprint>("fingerprint"), field<&P::status>("status"),
                                   field<&P::other_known_keys>("other_known_keys", Presence::Defaulted)}};
  return spec;
}

const RecordSpec<BuiltinHostKeyPrompt>& record_spec(const BuiltinHostKeyPrompt*) {
  using P = BuiltinHostKeyPrompt;
  static const RecordSpec<P> spec{"struct BuiltinHostKeyPrompt",
                                  {field<&P::request_id>("request_id"), field<&P::pane_id>("pane_id"),
                                   field<&P::info>("info"), field<&P::alias>("alias"), field<&P::hop>("hop")}};
  return spec;
}

const RecordSpec<AuthResponse>& record_spec(const AuthResponse*) {
  using P = AuthResponse;
  // secret is the one field marked Optional, matching its std::optional member, which keeps an
  // absent secret apart from an empty one.
  static const RecordSpec<P> spec{"struct AuthResponse",
                                  {field<&P::request_id>("request_id"), field<&P::secret>("secret", Presence::Optional),
                                   field<&P::save>("save", Presence::Defaulted)}};
  return spec;
}

const RecordSpec<HostKeyResponse>& record_spec(const HostKeyResponse*) {
  using P = HostKeyResponse;
  static const RecordSpec<P> spec{"struct HostKeyResponse",
                                  {field<&P::request_id>("request_id"), field<&P::accepted>("accepted")}};
  return spec;
}

}  // namespace bq::connection_backend
