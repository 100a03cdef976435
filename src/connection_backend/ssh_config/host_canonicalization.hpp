#pragma once
// CanonicalizeHostname: turning a short host name into its full name under one of CanonicalDomains,
// the way ssh does before it reads the config files again with that name.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "connection_backend/ssh_config/config_file_reader.hpp"
#include "connection_backend/vocabulary/api.hpp"

namespace bq::connection_backend {

// Whether `anchored_name` (ending in ".", so no search domain is appended) resolves. It may block
// as long as the resolver takes.
using NameLookup = std::function<bool(const std::string& anchored_name)>;

// The system's resolver (getaddrinfo).
[[nodiscard]] bool system_name_lookup(const std::string& anchored_name);

// The full name for `host` (already lowercased), or nullopt to keep it: canonicalisation is off,
// the connection goes through a jump host (`direct` false) under "yes", the name is an address or has more dots than
// CanonicalizeMaxDots, or no domain resolves and CanonicalizeFallbackLocal allows the name as it
// is. With CanonicalizeFallbackLocal no, a name that resolves under no domain is an error.
// Looks names up through `lookup`, so it blocks as long as that does.
[[nodiscard]] std::expected<std::optional<std::string>, SshError> canonical_host_name(std::string_view host,
                                                                                      const SshConfigOptions& options,
                                                                                      bool direct,
                                                                                      const NameLookup& lookup);

}  // namespace bq::connection_backend
