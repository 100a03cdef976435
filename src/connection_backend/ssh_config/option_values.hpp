#pragma once
// Readers of SSH config option values. Each accepts exactly its documented forms and reports a bad
// value as an SshError of kind invalid_target with a fixed sentence, so the user sees what is wrong
// and where. Pure functions of their text, apart from the file and line put into some details.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connection_backend/ssh_config/config_line.hpp"
#include "connection_backend/ssh_config/resolved_ssh_host.hpp"
#include "connection_backend/vocabulary/api.hpp"

namespace bq::connection_backend {

// Where a config line is: the canonical path of its file and its 1-based number.
struct ConfigLocation {
  std::string file;
  std::size_t line = 0;
};

// An error of kind invalid_target.
SshError invalid_target_error(std::string_view message, std::optional<std::string> detail = std::nullopt);

// "{file}:{line}: {raw value}"
std::string line_detail(const ConfigLocation& at, std::string_view raw);

SshError invalid_value_error(std::string_view keyword, std::string_view raw, const ConfigLocation& at);
// Kind unsupported_configuration; `keyword` is the name shown ("Match", "ProxyCommand").
SshError unsupported_option_error(std::string_view keyword, std::string_view raw, const ConfigLocation& at);

// Decimal digits with an optional leading "+", at most `max`. Nothing else: no "-", no blanks.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max);

// The readers below take the value with its quotes removed (`unquote_config_value`); their errors
// show the raw value, as written.

// "yes" or "no" in any ASCII case, and "true" and "false" for them, as OpenSSH reads both spellings.
std::expected<bool, SshError> parse_yes_no(std::string_view keyword, std::string_view value, std::string_view raw,
                                           const ConfigLocation& at);
// The same words, with ForwardAgent's own message.
std::expected<bool, SshError> parse_forward_agent(std::string_view value, std::string_view raw,
                                                  const ConfigLocation& at);
std::expected<std::uint64_t, SshError> parse_config_number(std::string_view keyword, std::string_view value,
                                                          std::string_view raw, const ConfigLocation& at);
// A time in ssh's form: plain seconds, or numbers each followed by s, m, h, d or w in any case
// ("1m30s" is 90), at most 2^31 - 1 seconds in all. Used for ConnectTimeout and ServerAliveInterval.
std::expected<std::uint64_t, SshError> parse_config_time(std::string_view keyword, std::string_view value,
                                                        std::string_view raw, const ConfigLocation& at);
// A port number, or a TCP service name of the system's services list ("ssh" is 22).
std::expected<std::uint16_t, SshError> parse_ssh_port(std::string_view value, std::string_view raw,
                                                      const ConfigLocation& at);
// "true" and "false" count as "yes" and "no" here too.
std::expected<StrictHostKeyChecking, SshError> parse_host_key_policy(std::string_view value, std::string_view raw,
                                                                     const ConfigLocation& at);
// Comma list, trimmed, empty pieces dropped, ASCII-lowercased. Cannot fail.
std::vector<std::string> parse_method_list(std::string_view value);

struct HostPort {
  std::string host;
  std::uint16_t port = 0;
  bool operator==(const HostPort&) const = default;
};
// Split at the last ":"; brackets around the host are removed.
[[nodiscard]] std::expected<HostPort, SshError> parse_host_port(std::string_view text);

// LocalForward and RemoteForward: "listen target" in two words, or one word of three or four colon
// pieces. Forms that ssh reads but the built-in client does not carry out (a Unix socket, a
// RemoteForward with a listener alone) fail as unsupported_configuration; a malformed value fails
// with the whole value as detail.
[[nodiscard]] std::expected<ForwardSpec, SshError> parse_forward_spec(std::string_view value, bool remote);
[[nodiscard]] std::expected<DynamicForwardSpec, SshError> parse_dynamic_forward(std::string_view value);

struct JumpHostSpec {
  std::optional<std::string> user;  // present but empty when the entry begins with "@"
  std::string host;                 // never empty
  std::optional<std::uint16_t> port;
  bool operator==(const JumpHostSpec&) const = default;
};
// A ProxyJump value after %-token expansion: comma-separated [user@]host[:port] entries.
[[nodiscard]] std::expected<std::vector<JumpHostSpec>, SshError> parse_proxy_jump(std::string_view text);

}  // namespace bq::connection_backend
