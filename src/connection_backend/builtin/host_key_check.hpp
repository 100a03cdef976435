#pragma once
// The host-key decision of one hop: look the key up, apply StrictHostKeyChecking (asking the user when
// it says so), and record an accepted new key.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include <libssh/libssh.h>

#include "connection_backend/builtin/known_hosts.hpp"
#include "connection_backend/prompt/api.hpp"
#include "connection_backend/ssh_config/api.hpp"
#include "connection_backend/vocabulary/api.hpp"

namespace bq::bridge {
struct EventSink;
}

namespace bq::connection_backend {

// What a host-key prompt needs besides the key: where to ask, for which connection, until when.
struct HostKeyPromptContext {
  bridge::EventSink& events;
  PromptBroker& broker;
  std::uint64_t session_id = 0;
  std::stop_token stop;                                          // the pane closed: stop waiting
  std::optional<std::chrono::steady_clock::time_point> deadline;  // ConnectTimeout covers the prompt
  std::string alias;  // the connection's alias, which the question names
  std::string hop;    // the jump host's alias when the key is one on the way; else empty
  std::function<void(std::string_view)> notice;  // one line for the user beside the question; may be empty
};

// An accepted key. A changed key accepted under StrictHostKeyChecking no restricts the hop as OpenSSH
// does: public-key authentication only, no agent or port forwarding, and the pane shows why.
struct HostKeyDecision {
  bool changed_key_accepted = false;
};

// Logs the status, then accepts, refuses or asks the user (Ask and an unknown key). A refused changed
// key carries, as its detail, one line that says what changed and how to remove the old key, when
// `changed_from` tells where the old key is recorded; else the new fingerprint.
[[nodiscard]] std::expected<HostKeyDecision, SshError> confirm_host_key(const HostKeyInfo& info, std::uint8_t pane_id,
                                                                        StrictHostKeyChecking mode,
                                                                        const HostKeyPromptContext& prompt,
                                                                        const RecordedKeyLine* changed_from = nullptr);

// The one line a user can copy about a changed key: host:port, both fingerprints, the file and line of
// the old key, and the ssh-keygen command that removes it.
std::string changed_host_key_explanation(const HostKeyInfo& info, const RecordedKeyLine& old_key);

// One hop's check: the files searched (every UserKnownHostsFile, else the default file; new keys go to
// the first) and the policy.
struct HostKeyCheck {
  std::string host;
  std::uint16_t port = 22;
  std::vector<std::filesystem::path> known_hosts_files;
  StrictHostKeyChecking mode = StrictHostKeyChecking::Ask;
  std::uint8_t pane_id = 0;
};
HostKeyCheck host_key_check_for(const ResolvedSshHost& hop, const std::filesystem::path& default_known_hosts,
                                std::uint8_t pane_id);

// Lookup, decision, and the append of an accepted unknown key. A host whose known_hosts lines trust a
// certificate authority for it, and no key of its own: the built-in client does not verify host
// certificates, so under StrictHostKeyChecking yes the refusal says so (not that nothing is known),
// and where the host's own key is asked about or taken as new, the user is told why. `recorded` is what known_host_keys
// found for the host before the key exchange (which it ordered): for an unknown key, the prompt names
// those keys of other types without the files being read once more.
[[nodiscard]] std::expected<HostKeyDecision, SshError> verify_server_key(const HostKeyCheck& check, ssh_key server_key,
                                                                         const HostKeyPromptContext& prompt,
                                                                         std::span<const KnownHostKey> recorded);

}  // namespace bq::connection_backend
