#pragma once
// The connection record of one host alias, as the SSH config files resolve it, with the jump hosts
// that lead to it. Plain values: the resolver fills it, the connection code reads it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bq::connection_backend {

// Host-key policy; the numeric codes are fixed.
enum class StrictHostKeyChecking : std::uint8_t { Ask = 0, Yes = 1, No = 2, AcceptNew = 3 };

// One LocalForward or RemoteForward. For a local forward the listening side is this machine, for a
// remote forward the server.
struct ForwardSpec {
  std::string bind_address;
  std::uint16_t bind_port = 0;
  std::string target_host;  // as written, brackets removed
  std::uint16_t target_port = 0;
  bool operator==(const ForwardSpec&) const = default;
};

// One DynamicForward: the local address and port of a SOCKS listener.
struct DynamicForwardSpec {
  std::string bind_address;
  std::uint16_t bind_port = 0;
  bool operator==(const DynamicForwardSpec&) const = default;
};

inline constexpr std::uint16_t kDefaultSshPort = 22;
inline constexpr std::uint64_t kDefaultServerAliveCountMax = 3;

struct ResolvedSshHost {
  std::string alias;  // as asked for; for a jump host the host text of its ProxyJump entry
  std::string host;
  std::string user;
  std::uint16_t port = kDefaultSshPort;
  std::vector<std::filesystem::path> identity_files;  // in the order they are tried
  bool identities_only = false;
  std::vector<std::string> preferred_authentications = {"publickey", "keyboard-interactive", "password"};
  bool pubkey_authentication = true;
  bool password_authentication = true;
  bool kbd_interactive_authentication = true;
  StrictHostKeyChecking strict_host_key_checking = StrictHostKeyChecking::Ask;
  std::optional<std::uint64_t> connect_timeout;  // seconds
  std::uint64_t server_alive_interval = 0;       // seconds; 0 means no keep-alive
  std::uint64_t server_alive_count_max = kDefaultServerAliveCountMax;
  std::vector<std::filesystem::path> user_known_hosts_files;  // empty: the default known_hosts
  std::vector<ForwardSpec> local_forwards;
  std::vector<ForwardSpec> remote_forwards;
  std::vector<DynamicForwardSpec> dynamic_forwards;
  bool forward_agent = false;
  // A forward that cannot be set up ends the connection instead of a warning in the pane.
  bool exit_on_forward_failure = false;
  // Jump hosts in connection order: the first is reached directly, each later one through the one
  // before it, and the target through the last. Their own proxy_jump is always empty.
  std::vector<ResolvedSshHost> proxy_jump;
  // CanonicalizeHostname applies to this host or a jump host, but the resolver was asked to leave
  // the name lookups out: the host name (and what blocks of the full name set) may still change.
  bool canonical_name_pending = false;
};

}  // namespace bq::connection_backend
