#include "connection_backend/ssh_config/proxy_jump_uri.hpp"
#include "base/messages.hpp"

#include <algorithm>
#include <string>

namespace bq::connection_backend {
namespace {

constexpr std::string_view kScheme = "ssh://";
constexpr std::uint64_t kMaxPort = 65535;

// Gives -1 for a non-hex character, which the decoder tests as a negative value.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" escapes and "+" for a blank; a bad escape or a NUL byte gives none.
std::optional<std::string> url_decode(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '+') {
      out += ' ';
    } else if (text[at] == '%') {
      // The bounds test covers both digits, so a cut-off "%4" fails without reading past the end.
      // "%40" gives 4 * 16 + 0 = 64, an "@".
      const int high = at + 2 < text.size() ? hex_digit(text[at + 1]) : -1;
      const int low = high >= 0 ? hex_digit(text[at + 2]) : -1;
      if (low < 0 || (high == 0 && low == 0)) return std::nullopt;
      out += static_cast<char>(high * 16 + low);
      at += 2;
    } else {
      out += text[at];
    }
  }
  return out;
}

}  // namespace

std::optional<std::expected<JumpHostSpec, SshError>> parse_jump_uri(std::string_view piece) {
  if (!piece.starts_with(kScheme)) return std::nullopt;
  const auto bad = [&] { return std::unexpected(invalid_target_error(base::text(base::Msg::InvalidProxyJump), std::string(piece))); };
  auto rest = piece.substr(kScheme.size());
  JumpHostSpec spec;
  if (const auto at = rest.find('@'); at != std::string_view::npos) {
    auto user = rest.substr(0, at);
    user = user.substr(0, user.find(';'));  // connection parameters are not used
    // Decoding comes after the cut at ";", so an escaped "%3B" stays in the name.
    auto decoded = user.empty() ? std::nullopt : url_decode(user);
    if (!decoded) return bad();
    spec.user = std::move(*decoded);
    rest.remove_prefix(at + 1);
  }
  std::size_t host_end = 0;
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return bad();
    // For "[::1]:22", close is 4, the host is "::1" and ":22" remains.
    spec.host = std::string(rest.substr(1, close - 1));
    host_end = close + 1;
  } else {
    host_end = std::min(rest.find_first_of(":/"), rest.size());
    spec.host = std::string(rest.substr(0, host_end));
  }
  if (spec.host.empty()) return bad();
  rest.remove_prefix(host_end);
  if (rest.starts_with(':')) {
    rest.remove_prefix(1);
    const auto slash = std::min(rest.find('/'), rest.size());
    const auto port = parse_unsigned(rest.substr(0, slash), kMaxPort);
    // parse_unsigned bounds only the top, so 0 is refused here; the cast below then cannot
    // truncate.
    if (!port || *port == 0) return bad();
    spec.port = static_cast<std::uint16_t>(*port);
    rest.remove_prefix(slash);
  } else if (!rest.empty() && !rest.starts_with('/')) {
    return bad();  // something other than a port or a path after a bracketed host
  }
  // A path is not allowed; a lone "/" after the host is.
  if (rest.size() > 1) return bad();
  return spec;
}

}  // namespace bq::connection_backend
