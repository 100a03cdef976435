/*
 * Decides whether a host name should be replaced by a full one, trying the configured domains in
 * order through a lookup function passed in by the caller. The checks that need no lookup come
 * first, so a disabled option, an address or a name with too many dots costs no network wait.
 * nullopt means "keep the name", which is distinct from the error given when the fallback is
 * turned off.
 */
#include "connection_backend/ssh_config/host_canonicalization.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>

#include "base/messages.hpp"
#include "connection_backend/ssh_config/config_text.hpp"
#include "connection_backend/ssh_config/option_values.hpp"

namespace bq::connection_backend {
namespace {

constexpr std::uint64_t kDefaultMaxDots = 1;

// Sixteen bytes hold either form, as an IPv6 address is the larger; the parsed bytes themselves
// are not used.
bool is_address(const std::string& host) {
  std::array<unsigned char, 16> bytes{};
  return ::inet_pton(AF_INET, host.c_str(), bytes.data()) == 1 || ::inet_pton(AF_INET6, host.c_str(), bytes.data()) == 1;
}

}  // namespace

bool system_name_lookup(const std::string& anchored_name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Naming one socket type avoids a repeated entry per type for the same address.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(anchored_name.c_str(), nullptr, &hints, &found) != 0) return false;
  ::freeaddrinfo(found);
  return true;
}

std::expected<std::optional<std::string>, SshError> canonical_host_name(std::string_view host_view,
                                                                        const SshConfigOptions& options, bool direct,
                                                                        const NameLookup& lookup) {
  const auto mode = options.canonicalize_hostname.value_or(Canonicalize::No);
  // "Yes" covers direct connections only; a mode other than No and Yes goes on even through a jump
  // host.
  if (mode == Canonicalize::No || (mode == Canonicalize::Yes && !direct)) return std::nullopt;
  const std::string host(host_view);
  if (host.empty() || is_address(host)) return std::nullopt;
  const auto not_found = [&]() -> std::expected<std::optional<std::string>, SshError> {
    if (options.canonicalize_fallback_local.value_or(true)) return std::nullopt;
    return std::unexpected(invalid_target_error(base::text(base::Msg::CanonicalHostNotFound, host)));
  };
  // A trailing dot marks the name as already complete, so no domain is added and the dot count is
  // not checked. "db.example.com." is looked up as written and returned as "db.example.com".
  if (host.ends_with('.')) {
    if (!lookup(host)) return not_found();
    return host.substr(0, host.size() - 1);
  }
  const auto dots = static_cast<std::uint64_t>(std::count(host.begin(), host.end(), '.'));
  // With the default of 1, "db.eu" is still tried under the domains, while "db.eu.example" with
  // its two dots is kept.
  if (dots > options.canonicalize_max_dots.value_or(kDefaultMaxDots)) return std::nullopt;
  for (const auto& domain : options.canonical_domains.value_or(std::vector<std::string>{})) {
    if (ascii_iequals(domain, "none")) break;
    const auto full = host + "." + domain;
    // The first domain that resolves wins. For "db" and "example.com" the lookup gets
    // "db.example.com." and the caller gets the name without the final dot.
    if (lookup(full + ".")) return full;
  }
  return not_found();
}

}  // namespace bq::connection_backend
