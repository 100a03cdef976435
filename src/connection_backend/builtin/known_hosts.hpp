#pragma once
// Looking a server's host key up in known_hosts files, and recording an accepted one.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <libssh/libssh.h>

#include "connection_backend/prompt/api.hpp"
#include "connection_backend/vocabulary/api.hpp"

namespace bq::connection_backend {

// "host" on port 22, "[host]:port" on any other.
std::string known_hosts_pattern(std::string_view host, std::uint16_t port);

// Where a different key of the server's type is recorded: the first such line met.
struct RecordedKeyLine {
  std::filesystem::path file;
  std::size_t line = 0;     // from 1
  std::string fingerprint;  // SHA256:…
};

// Searches every file, in order (a missing or unreadable file counts as empty). Changed beats match: a
// line with another key of the same type makes the key changed even when another line matches. A
// matching "@revoked" line refuses the key; "@cert-authority" lines are not host keys; a line that
// cannot be read is skipped with a diagnostic. On a changed key, `changed_from` (when given) is told
// where the old key is recorded.
[[nodiscard]] std::expected<HostKeyStatus, SshError> check_known_hosts(std::string_view host, std::uint16_t port,
                                                                       ssh_key server_key,
                                                                       std::span<const std::filesystem::path> files,
                                                                       RecordedKeyLine* changed_from = nullptr);

// The first "@cert-authority" line of the files whose host patterns take in the host ("*" and "?"
// wildcards, "!" negation, hashed entries): where it is, and its key's fingerprint. Lines that cannot
// be read are passed over.
[[nodiscard]] std::optional<RecordedKeyLine> trusted_cert_authority(std::string_view host, std::uint16_t port,
                                                                    std::span<const std::filesystem::path> files);

// A host key recorded for a host, and where.
struct KnownHostKey {
  std::string algorithm;  // "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa"
  std::string fingerprint;  // SHA256:…
  std::filesystem::path file;
  std::size_t line = 0;  // from 1
};

// Every key recorded for the host in the files, in order, hashed entries included; revoked keys,
// certificate authorities and lines that cannot be read are left out (without a diagnostic: the
// check after the key exchange reports them).
std::vector<KnownHostKey> known_host_keys(std::string_view host, std::uint16_t port,
                                          std::span<const std::filesystem::path> files);

// Appends "pattern algorithm base64" as one line, after a line feed when the file's last line has
// none (an empty or new file gets no blank first line). A missing directory is created 0700, a missing file 0600. Appends from this process and others
// are serialised (a mutex and flock); a failed write is cut back off, so the file stays whole.
[[nodiscard]] std::expected<void, std::string> append_known_host(std::string_view host, std::uint16_t port,
                                                                 ssh_key key, const std::filesystem::path& path);

}  // namespace bq::connection_backend
