/*
 * Turns the text of single ssh options into typed values: numbers, times, ports, policies,
 * forwards and jump hosts. The parsers return an SshError when a value cannot be read, except for
 * the plain number reader, which gives nullopt, and the method list, which takes any text. Those
 * that receive a ConfigLocation put file, line and raw text in the error detail; the forward
 * parsers report the whole value instead. Larger forms are built from the small ones: a forward is
 * split into a listening side and a target, and each goes through the shared host:port and number
 * readers.
 */
#include "connection_backend/ssh_config/option_values.hpp"

#include <arpa/inet.h>
#include <netdb.h>

#include <array>
#include <limits>
#include <algorithm>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "connection_backend/ssh_config/config_text.hpp"
#include "connection_backend/ssh_config/proxy_jump_uri.hpp"
#include "base/messages.hpp"

namespace bq::connection_backend {
namespace {

// Passing this as the limit to parse_unsigned is what makes the casts to uint16_t below lossless.
constexpr std::uint64_t kMaxPort = std::numeric_limits<std::uint16_t>::max();
// The bind addresses of a forward written as a port alone.
constexpr std::string_view kLocalDefaultBind = "127.0.0.1";
constexpr std::string_view kRemoteDefaultBind = "localhost";
constexpr std::string_view kAllIpv4Interfaces = "0.0.0.0";

SshError invalid_target(std::string_view message, std::string_view detail) {
  return invalid_target_error(message, std::string(detail));
}

// The caller builds the error beforehand, so each option keeps its own message while the accepted
// words stay the same.
std::expected<bool, SshError> read_yes_no(std::string_view value, SshError failure) {
  const auto word = ascii_lower(value);
  if (word == "yes" || word == "true") return true;
  if (word == "no" || word == "false") return false;
  return std::unexpected(std::move(failure));
}

// The listening side of a forward: a port alone takes the default bind address.
std::expected<HostPort, SshError> parse_listen(std::string_view text, bool remote) {
  if (auto port = parse_unsigned(text, kMaxPort)) {
    return HostPort{std::string(remote ? kRemoteDefaultBind : kLocalDefaultBind), static_cast<std::uint16_t>(*port)};
  }
  auto listen = parse_host_port(text);
  if (listen && listen->host == "*") listen->host = kAllIpv4Interfaces;
  return listen;
}

// A port number, or a TCP service name of the system's services list, as ssh takes a port.
std::optional<std::uint16_t> port_or_service(std::string_view text) {
  // A number above 65535 is not cut down; it falls through to the service lookup as if it were a
  // name.
  if (auto port = parse_unsigned(text, kMaxPort)) return static_cast<std::uint16_t>(*port);
  if (text.empty()) return std::nullopt;
  // The reentrant lookup, since any thread may resolve.
  servent entry{};
  servent* found = nullptr;
  std::array<char, 4096> buffer{};
  // An unknown service can be reported as success with `found` left null, so both are checked.
  // `found` and its strings live in the local variables above, hence only the port number leaves
  // the function.
  if (::getservbyname_r(std::string(text).c_str(), "tcp", &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    return std::nullopt;
  }
  // s_port is in network byte order.
  return static_cast<std::uint16_t>(ntohs(static_cast<std::uint16_t>(found->s_port)));
}

// ssh reads a RemoteForward of one word as a listener alone, whose connections the client answers
// as a SOCKS proxy: [bind:]port, the bind address in brackets when it holds colons (so "[::1]:1080"
// is one), possibly empty, the port a number or a service name.
bool is_socks_listener(std::string_view word) {
  std::string_view port = word;
  if (word.starts_with('[')) {
    const auto close = word.find(']');
    if (close == std::string_view::npos || close + 1 >= word.size() || word[close + 1] != ':') return false;
    port = word.substr(close + 2);
  } else if (const auto colon = word.find(':'); colon != std::string_view::npos) {
    // A blank in the address is a value that lost its quotes and words, not an address.
    if (word.substr(0, colon).find_first_of(" \t") != std::string_view::npos) return false;
    port = word.substr(colon + 1);
  }
  // A remaining colon means there is more than a port. "localhost:1080" leaves "1080" and is a
  // listener; "8080:db:5432" leaves "db:5432" and is handled as an ordinary forward.
  return port.find(':') == std::string_view::npos && port_or_service(port).has_value();
}

SshError unsupported_forward(base::Msg message, std::string_view value) {
  return SshError{SshErrorKind::UnsupportedConfiguration, base::text(message), std::string(value)};
}

bool names_socket(std::string_view word) { return word.find('/') != std::string_view::npos; }

// A malformed forward names its whole value, not the piece that failed: the piece alone ("[:")
// does not tell the user which line it came from.
SshError with_whole_value(SshError error, std::string_view value) {
  error.detail = std::string(value);
  return error;
}

// Keeps empty pieces, so "a,,b" gives three and an empty text gives one. The pieces are views into
// `text`, which must outlive them.
std::vector<std::string_view> split_at(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const auto at = text.find(separator, start);
    pieces.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return pieces;
    start = at + 1;
  }
}

// Splits one word of the one-word forward form into its listen part and target; nullopt when the
// word has neither three nor four colon-separated pieces.
std::optional<std::pair<std::string_view, std::string_view>> split_one_word_forward(std::string_view word) {
  const auto pieces = split_at(word, ':');
  const auto first = word.find(':');
  if (pieces.size() == 3) return std::pair{word.substr(0, first), word.substr(first + 1)};
  if (pieces.size() == 4) {
    const auto second = word.find(':', first + 1);
    return std::pair{word.substr(0, second), word.substr(second + 1)};
  }
  return std::nullopt;
}

// Reads one hop, first as a URI and then as [user@]host[:port]. The user and port stay unset when
// they are not written.
std::expected<JumpHostSpec, SshError> parse_jump_entry(std::string_view piece) {
  if (auto uri = parse_jump_uri(piece)) return std::move(*uri);
  JumpHostSpec spec;
  std::string_view host_part = piece;
  // The last "@" separates, so a user name may contain one: "a@b@host" is user "a@b" on "host".
  if (const auto at = piece.rfind('@'); at != std::string_view::npos) {
    spec.user = std::string(piece.substr(0, at));
    host_part = piece.substr(at + 1);
  }
  std::optional<std::string_view> port_text;
  // Brackets protect the colons of an address: "[::1]:2222" gives host "::1" and port 2222.
  // Without them, exactly one colon means host:port, while "fe80::1" is taken whole as the host.
  if (host_part.starts_with('[')) {
    const auto close = host_part.find(']');
    if (close == std::string_view::npos) return std::unexpected(invalid_target(base::text(base::Msg::InvalidProxyJump), piece));
    spec.host = std::string(host_part.substr(1, close - 1));
    // Only a colon right after the bracket introduces a port; anything else there is ignored.
    if (close + 1 < host_part.size() && host_part[close + 1] == ':') port_text = host_part.substr(close + 2);
  } else if (const auto colon = host_part.find(':');
             colon != std::string_view::npos && host_part.find(':', colon + 1) == std::string_view::npos) {
    spec.host = std::string(host_part.substr(0, colon));
    port_text = host_part.substr(colon + 1);
  } else {
    spec.host = std::string(host_part);  // an IPv6 address without brackets is a host, not host:port
  }
  if (port_text) {
    // Digits only; a service name is not accepted for a hop, unlike for the Port option.
    const auto port = parse_unsigned(*port_text, kMaxPort);
    if (!port) return std::unexpected(invalid_target(base::text(base::Msg::InvalidProxyJump), *port_text));
    spec.port = static_cast<std::uint16_t>(*port);
  }
  // Catches forms such as "user@", ":22" and "[]", which pass the splitting above with nothing
  // left for the host.
  if (spec.host.empty()) return std::unexpected(invalid_target(base::text(base::Msg::InvalidProxyJump), piece));
  return spec;
}

}  // namespace

SshError invalid_target_error(std::string_view message, std::optional<std::string> detail) {
  return SshError{SshErrorKind::InvalidTarget, std::string(message), std::move(detail)};
}

std::string line_detail(const ConfigLocation& at, std::string_view raw) {
  return fmt::format("{}:{}: {}", at.file, at.line, raw);
}

SshError invalid_value_error(std::string_view keyword, std::string_view raw, const ConfigLocation& at) {
  return invalid_target(base::text(base::Msg::InvalidOptionValue, keyword), line_detail(at, raw));
}

SshError unsupported_option_error(std::string_view keyword, std::string_view raw, const ConfigLocation& at) {
  return SshError{SshErrorKind::UnsupportedConfiguration,
                  base::text(base::Msg::UnsupportedOption, keyword), line_detail(at, raw)};
}

// Reads decimal digits with at most one leading "+"; a minus sign, blanks or an empty text give
// nullopt. `max` must be at least 9, since the overflow check subtracts a digit from it without a
// sign.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checks before multiplying, so the value cannot wrap. With max 65535 and value 6553, a next
    // digit 5 passes because (65535 - 5) / 10 is 6553, while 6 is refused because the bound drops
    // to 6552.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::expected<bool, SshError> parse_yes_no(std::string_view keyword, std::string_view value, std::string_view raw,
                                           const ConfigLocation& at) {
  return read_yes_no(value, invalid_value_error(keyword, raw, at));
}

std::expected<bool, SshError> parse_forward_agent(std::string_view value, std::string_view raw,
                                                  const ConfigLocation& at) {
  return read_yes_no(value, invalid_target(base::text(base::Msg::InvalidForwardAgent), line_detail(at, raw)));
}

std::expected<std::uint64_t, SshError> parse_config_number(std::string_view keyword, std::string_view value,
                                                          std::string_view raw, const ConfigLocation& at) {
  if (auto number = parse_unsigned(value, std::numeric_limits<std::uint64_t>::max())) return *number;
  return std::unexpected(invalid_value_error(keyword, raw, at));
}

// Adds up number and unit pairs: "1h30m" is 3600 + 1800 = 5400 seconds. A number without a unit
// counts as seconds and can only stand last, as whatever follows the digits must be a unit letter.
std::expected<std::uint64_t, SshError> parse_config_time(std::string_view keyword, std::string_view value,
                                                        std::string_view raw, const ConfigLocation& at) {
  // ssh keeps times in an int.
  constexpr std::uint64_t kMaxSeconds = std::numeric_limits<std::int32_t>::max();
  constexpr std::array<std::pair<char, std::uint64_t>, 5> kUnits = {
      {{'s', 1}, {'m', 60}, {'h', 60 * 60}, {'d', 24 * 60 * 60}, {'w', 7 * 24 * 60 * 60}}};
  std::uint64_t total = 0;
  std::string_view rest = value;
  if (rest.empty()) return std::unexpected(invalid_value_error(keyword, raw, at));
  while (!rest.empty()) {
    // "+" belongs to the run so that parse_unsigned judges it: "1h+30m" is accepted, "1+2" is not.
    // A unit without digits leaves an empty run and is refused too.
    const auto digits_end = rest.find_first_not_of("+0123456789");
    const auto number = parse_unsigned(rest.substr(0, digits_end), kMaxSeconds);
    if (!number) return std::unexpected(invalid_value_error(keyword, raw, at));
    rest.remove_prefix(digits_end == std::string_view::npos ? rest.size() : digits_end);
    std::uint64_t unit = 1;
    if (!rest.empty()) {
      // Setting this bit lowers an ASCII letter, so "H" and "h" are the same unit.
      const char letter = static_cast<char>(rest.front() | 0x20);
      const auto* found = std::find_if(kUnits.begin(), kUnits.end(), [&](const auto& u) { return u.first == letter; });
      if (found == kUnits.end()) return std::unexpected(invalid_value_error(keyword, raw, at));
      unit = found->second;
      rest.remove_prefix(1);
    }
    // The division guards the product and the subtraction guards the sum. 3550w still fits under
    // the limit, 3551w does not.
    if (*number > kMaxSeconds / unit || total > kMaxSeconds - *number * unit) {
      return std::unexpected(invalid_value_error(keyword, raw, at));
    }
    total += *number * unit;
  }
  return total;
}

std::expected<std::uint16_t, SshError> parse_ssh_port(std::string_view value, std::string_view raw,
                                                      const ConfigLocation& at) {
  // Takes a service name as well as a number, so a name's port depends on the services list of the
  // machine.
  if (auto port = port_or_service(value)) return *port;
  return std::unexpected(invalid_target(base::text(base::Msg::InvalidSshPort), line_detail(at, raw)));
}

std::expected<StrictHostKeyChecking, SshError> parse_host_key_policy(std::string_view value, std::string_view raw,
                                                                     const ConfigLocation& at) {
  const auto word = ascii_lower(value);
  if (word == "ask") return StrictHostKeyChecking::Ask;
  if (word == "yes" || word == "true") return StrictHostKeyChecking::Yes;
  if (word == "no" || word == "off" || word == "false") return StrictHostKeyChecking::No;
  if (word == "accept-new") return StrictHostKeyChecking::AcceptNew;
  return std::unexpected(invalid_value_error("stricthostkeychecking", raw, at));
}

// Keeps order and duplicates and drops empty pieces; names are not checked against a known set, so
// a misspelt method passes through.
std::vector<std::string> parse_method_list(std::string_view value) {
  std::vector<std::string> methods;
  for (auto piece : split_at(value, ',')) {
    piece = base::trim_white_space(piece);
    if (!piece.empty()) methods.push_back(ascii_lower(piece));
  }
  return methods;
}

std::expected<HostPort, SshError> parse_host_port(std::string_view text) {
  // The last colon separates, so an IPv6 address works with or without brackets: "[::1]:80" and
  // "::1:80" both give host "::1" and port 80.
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::unexpected(invalid_target(base::text(base::Msg::HostPortMissingColon), text));
  auto host = text.substr(0, colon);
  while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
  while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);
  // The port is checked before the host.
  const auto port = parse_unsigned(text.substr(colon + 1), kMaxPort);
  if (!port) return std::unexpected(invalid_target(base::text(base::Msg::HostPortBadPort), text));
  if (host.empty()) return std::unexpected(invalid_target(base::text(base::Msg::HostPortEmptyHost), text));
  return HostPort{std::string(host), static_cast<std::uint16_t>(*port)};
}

// Accepts "listen target" as two words or everything in one word. A form the client does not
// support is reported as UnsupportedConfiguration, a malformed one as InvalidTarget.
std::expected<ForwardSpec, SshError> parse_forward_spec(std::string_view value, bool remote) {
  const auto words = split_config_args(value);
  // Must come before the general split: a lone "1080" has too few pieces and would be reported as
  // malformed, though it is a valid remote SOCKS listener.
  if (remote && words.size() == 1) {
    if (names_socket(words[0])) return std::unexpected(unsupported_forward(base::Msg::SocketForwardUnsupported, value));
    if (is_socks_listener(words[0])) {
      return std::unexpected(unsupported_forward(base::Msg::RemoteDynamicForwardUnsupported, value));
    }
  }
  std::string_view listen_text;
  std::string_view target_text;
  // The two views point into `words`, which therefore has to stay alive until both sides are
  // parsed.
  if (words.size() == 2) {
    listen_text = words[0];
    target_text = words[1];
  } else if (words.size() == 1) {
    // port:host:hostport or bind:port:host:hostport; an IPv6 address needs the two-word form.
    const auto parts = split_one_word_forward(words[0]);
    if (!parts) return std::unexpected(invalid_target(base::text(base::Msg::InvalidForward), value));
    std::tie(listen_text, target_text) = *parts;
  } else {
    return std::unexpected(invalid_target(base::text(base::Msg::InvalidForward), value));
  }
  // A word with a slash names a Unix socket, as ssh reads it: a forward the built-in client cannot
  // set up, refused as such rather than as a malformed host:port.
  if (std::any_of(words.begin(), words.end(), names_socket)) {
    return std::unexpected(unsupported_forward(base::Msg::SocketForwardUnsupported, value));
  }
  auto listen = parse_listen(listen_text, remote);
  if (!listen) return std::unexpected(with_whole_value(std::move(listen).error(), value));
  auto target = parse_host_port(target_text);
  if (!target) return std::unexpected(with_whole_value(std::move(target).error(), value));
  return ForwardSpec{std::move(listen->host), listen->port, std::move(target->host), target->port};
}

std::expected<DynamicForwardSpec, SshError> parse_dynamic_forward(std::string_view value) {
  const auto words = split_config_args(value);
  if (words.size() != 1) return std::unexpected(invalid_target(base::text(base::Msg::InvalidDynamicForward), value));
  auto listen = parse_listen(words[0], false);
  if (!listen) return std::unexpected(with_whole_value(std::move(listen).error(), value));
  return DynamicForwardSpec{std::move(listen->host), listen->port};
}

// Hops are returned in the order written. Empty entries are skipped, so an empty text gives an
// empty list and not an error, while one bad entry fails the whole value.
std::expected<std::vector<JumpHostSpec>, SshError> parse_proxy_jump(std::string_view text) {
  std::vector<JumpHostSpec> hops;
  for (auto piece : split_at(text, ',')) {
    piece = base::trim_white_space(piece);
    if (piece.empty()) continue;
    auto hop = parse_jump_entry(piece);
    if (!hop) return std::unexpected(std::move(hop).error());
    hops.push_back(std::move(*hop));
  }
  return hops;
}

}  // namespace bq::connection_backend
