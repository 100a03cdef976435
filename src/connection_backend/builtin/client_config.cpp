/*
 * Builds the algorithm lists and limits for one SSH hop as plain data, then writes them into a
 * libssh session option by option. These are two steps, and new_session in connect_route.cpp
 * reorders the host-key list between them. The keep-alive values travel in the same struct but are
 * not set on the session; connect_route.cpp hands the hop's own values to the worker once login is
 * done. The selection of key files for the in-process agent stands apart and shares no state with
 * the rest.
 */
#include "connection_backend/builtin/client_config.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace bq::connection_backend {

namespace {

// Not in libssh 0.10: ML-KEM hybrid exchange, the 6144- and 3072-bit groups, and the markers a server
// sends. ext-info-c and kex-strict-c-v00@openssh.com are appended by libssh on its own.
constexpr std::array<std::string_view, 6> kLeftOutKex{
    "mlkem768x25519-sha256",        "diffie-hellman-group17-sha512", "diffie-hellman-group15-sha512",
    "ext-info-s",                   "kex-strict-s-v00@openssh.com",  "ext-info-c"};

// 1 << 30 is 1073741824 bytes (1 GiB). The 64-bit type matters as well as the value, because
// libssh reads this option through a pointer to uint64_t.
constexpr std::uint64_t kRekeyBytes = std::uint64_t{1} << 30;
constexpr std::uint32_t kRekeySeconds = 3600;

}  // namespace

// The span views a constant with static storage, so callers may keep it.
std::span<const std::string_view> key_exchange_left_out() { return kLeftOutKex; }

ClientConfig build_client_config(const ResolvedSshHost& hop) {
  // In SSH negotiation the first name on the client's list that the server also offers wins, so
  // reordering a list changes what is used. With none first, zlib is chosen only when the server
  // does not offer none.
  return ClientConfig{
      .key_exchange = "curve25519-sha256,curve25519-sha256@libssh.org,diffie-hellman-group-exchange-sha256,"
                      "diffie-hellman-group18-sha512,diffie-hellman-group16-sha512,diffie-hellman-group14-sha256",
      .host_keys = "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,rsa-sha2-512,"
                   "rsa-sha2-256,ssh-rsa",
      .public_keys = "ssh-ed25519,ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,ecdsa-sha2-nistp256,rsa-sha2-512,"
                     "rsa-sha2-256,ssh-rsa",
      .ciphers = "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes256-ctr,aes192-ctr,aes128-ctr",
      .macs = "hmac-sha2-512-etm@openssh.com,hmac-sha2-256-etm@openssh.com,hmac-sha2-512,hmac-sha2-256",
      .compression = "none,zlib,zlib@openssh.com",
      .rekey_bytes = kRekeyBytes,
      .rekey_seconds = kRekeySeconds,
      .keepalive_interval_seconds = hop.server_alive_interval,
      .keepalive_count_max = hop.server_alive_count_max,
  };
}

std::expected<void, std::string> apply_client_config(ssh_session session, const ClientConfig& config) {
  auto set = [&](ssh_options_e option, const void* value, std::string_view name) -> std::expected<void, std::string> {
    if (ssh_options_set(session, option, value) != SSH_OK) {
      return std::unexpected(fmt::format("cannot set {}: {}", name, ssh_get_error(session)));
    }
    return {};
  };
  const int off = 0, on = 1;
  // libssh takes untyped pointers, so each must lead to the type its option expects: int for the
  // two flags, uint64_t and uint32_t for the re-key limits, C strings for the lists. They point
  // into config and the locals above, so the table is good only during this call.
  const std::array<std::pair<ssh_options_e, std::pair<const void*, std::string_view>>, 13> options{{
      {SSH_OPTIONS_PROCESS_CONFIG, {&off, "config processing"}},
      {SSH_OPTIONS_NODELAY, {&on, "TCP_NODELAY"}},
      {SSH_OPTIONS_KEY_EXCHANGE, {config.key_exchange.c_str(), "key exchange"}},
      {SSH_OPTIONS_HOSTKEYS, {config.host_keys.c_str(), "host-key algorithms"}},
      {SSH_OPTIONS_PUBLICKEY_ACCEPTED_TYPES, {config.public_keys.c_str(), "public-key algorithms"}},
      {SSH_OPTIONS_CIPHERS_C_S, {config.ciphers.c_str(), "ciphers"}},
      {SSH_OPTIONS_CIPHERS_S_C, {config.ciphers.c_str(), "ciphers"}},
      {SSH_OPTIONS_HMAC_C_S, {config.macs.c_str(), "MACs"}},
      {SSH_OPTIONS_HMAC_S_C, {config.macs.c_str(), "MACs"}},
      {SSH_OPTIONS_COMPRESSION_C_S, {config.compression.c_str(), "compression"}},
      {SSH_OPTIONS_COMPRESSION_S_C, {config.compression.c_str(), "compression"}},
      {SSH_OPTIONS_REKEY_DATA, {&config.rekey_bytes, "re-key data limit"}},
      {SSH_OPTIONS_REKEY_TIME, {&config.rekey_seconds, "re-key time limit"}},
  }};
  for (const auto& [option, value] : options) {
    // Stops at the first refusal and leaves the earlier options set, so a session that failed here
    // is half configured; new_session frees it.
    if (auto done = set(option, value.first, value.second); !done) return done;
  }
  return {};
}

std::vector<std::filesystem::path> select_builtin_agent_identity_files(
    std::span<const std::filesystem::path> enabled, std::span<const std::filesystem::path> auto_files,
    std::span<const std::filesystem::path> host_identity_files) {
  std::vector<std::filesystem::path> result(enabled.begin(), enabled.end());
  auto same_text = [](const std::filesystem::path& a) {
    // Comparing native() is stricter than comparing paths: "a//b" and "a/b" are equal as paths but
    // differ here.
    return [&a](const std::filesystem::path& b) { return a.native() == b.native(); };
  };
  for (const auto& candidate : auto_files) {
    const bool named = std::any_of(host_identity_files.begin(), host_identity_files.end(), same_text(candidate));
    // Looks in result, not in enabled, so a file listed twice in auto_files is added once. With
    // enabled {a}, auto_files {a, b, b, c} and host files {b, a}, the result is {a, b}.
    const bool already = std::any_of(result.begin(), result.end(), same_text(candidate));
    if (named && !already) result.push_back(candidate);
  }
  return result;
}

}  // namespace bq::connection_backend
