#pragma once
// What every hop's libssh session is given: algorithm preferences, re-keying limits and the keep-alive
// values that our own timer applies (libssh 0.10 sends no keep-alives itself).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <libssh/libssh.h>

#include "connection_backend/ssh_config/api.hpp"

namespace bq::connection_backend {

struct ClientConfig {
  // Comma-separated, in order of preference. libssh adds the ext-info-c and strict-kex markers itself.
  std::string key_exchange;
  std::string host_keys;
  // The signature algorithms our own public keys may sign with. libssh picks an RSA key's hash by the
  // server's "server-sig-algs" and then checks it against this list; ssh-rsa is here for the servers
  // that name no SHA-2 signature, and is chosen only for them.
  std::string public_keys;
  std::string ciphers;
  std::string macs;
  std::string compression;
  std::uint64_t rekey_bytes = 0;    // in each direction
  std::uint32_t rekey_seconds = 0;
  std::uint64_t keepalive_interval_seconds = 0;  // 0: no keep-alive
  std::uint64_t keepalive_count_max = 0;
};

// Key-exchange methods we would offer but libssh 0.10 does not implement (and the server-side markers).
std::span<const std::string_view> key_exchange_left_out();

// Built anew for each hop; reads only the hop's ServerAliveInterval and ServerAliveCountMax.
ClientConfig build_client_config(const ResolvedSshHost& hop);

// Sets the values on a new session, with libssh's own config reading off and TCP_NODELAY on (keystrokes
// go out at once).
[[nodiscard]] std::expected<void, std::string> apply_client_config(ssh_session session, const ClientConfig& config);

// The key files a session's in-process agent loads: every enabled file, then each auto file that the
// host's IdentityFile list names (compared as text, exactly), once.
std::vector<std::filesystem::path> select_builtin_agent_identity_files(
    std::span<const std::filesystem::path> enabled, std::span<const std::filesystem::path> auto_files,
    std::span<const std::filesystem::path> host_identity_files);

}  // namespace bq::connection_backend
