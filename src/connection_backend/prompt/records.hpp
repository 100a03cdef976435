#pragma once
// The JSON records of the built-in SSH prompts: the two event payloads and the two answers.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"

namespace bq::connection_backend {

enum class BuiltinAuthPromptKind { Password, PrivateKeyPassphrase, KeyboardInteractive };
std::span<const std::string_view> enum_words(BuiltinAuthPromptKind);

enum class HostKeyStatus { Match, Unknown, Changed };
std::span<const std::string_view> enum_words(HostKeyStatus);

// Payload of `builtin-auth-prompt`. The ids are counters, so they stay exact in the page's numbers.
struct BuiltinAuthPrompt {
  std::uint64_t request_id = 0;
  std::uint64_t session_id = 0;
  std::uint32_t pane_id = 0;
  std::string host;
  std::string user;
  std::uint16_t port = 0;
  BuiltinAuthPromptKind kind = BuiltinAuthPromptKind::Password;
  std::string message;
  bool can_save = false;
  std::string alias;  // the connection's alias, as the user named it
  std::string hop;    // the jump host's alias when the question is for one on the way; else empty
};
const json::RecordSpec<BuiltinAuthPrompt>& record_spec(const BuiltinAuthPrompt*);

// A key of another type that known_hosts holds for the host, and where.
struct OtherKnownHostKey {
  std::string algorithm;
  std::string fingerprint;
  std::string file;
  std::uint64_t line = 0;
};
const json::RecordSpec<OtherKnownHostKey>& record_spec(const OtherKnownHostKey*);

struct HostKeyInfo {
  std::string host;
  std::uint16_t port = 0;
  std::string algorithm;
  std::string fingerprint;
  HostKeyStatus status = HostKeyStatus::Unknown;
  // For an unknown key: the keys of other types already known for the host (the server offered none
  // of their types), so the prompt does not read as a first connection.
  std::vector<OtherKnownHostKey> other_known_keys;
};
const json::RecordSpec<HostKeyInfo>& record_spec(const HostKeyInfo*);

// Payload of `builtin-host-key-prompt`.
struct BuiltinHostKeyPrompt {
  std::uint64_t request_id = 0;
  std::uint32_t pane_id = 0;
  HostKeyInfo info;
  std::string alias;  // the connection's alias, as the user named it (several may share an address)
  std::string hop;    // the jump host's alias when the key is one on the way; else empty
};
const json::RecordSpec<BuiltinHostKeyPrompt>& record_spec(const BuiltinHostKeyPrompt*);

// `response` of respond_builtin_auth. No secret: the user cancelled.
struct AuthResponse {
  std::uint64_t request_id = 0;
  std::optional<std::string> secret;
  bool save = false;
};
const json::RecordSpec<AuthResponse>& record_spec(const AuthResponse*);

// `response` of respond_builtin_host_key.
struct HostKeyResponse {
  std::uint64_t request_id = 0;
  bool accepted = false;
};
const json::RecordSpec<HostKeyResponse>& record_spec(const HostKeyResponse*);

}  // namespace bq::connection_backend
