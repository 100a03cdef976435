#pragma once
// CanonicalizeHostname for one pane, on the pane's own session thread: the serial executor that
// starts and reconnects every pane resolves the host without the name lookups, and the session
// resolves it again with them here. Each lookup runs on a thread of its own and is waited for until
// the pane's ConnectTimeout or its end only, so a resolver that hangs (a VPN whose DNS is
// gone) holds this pane alone, and no longer than the pane allows.
#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string_view>

#include "connection_backend/ssh_config/api.hpp"
#include "connection_backend/vocabulary/api.hpp"
#include "lib/owned_threads.hpp"

namespace bq::connection_backend {

// `alias` resolved through ~/.ssh/config with its lookups made through `lookup`. Fails with the
// resolver's error, "SSH connection timed out" when `connect_timeout` (seconds; none or 0: no
// limit) passed first, or as cancelled when `stop` came first. A lookup still running then ends
// on its own, and `threads` (which must outlive the session: the pane's error is reported without
// waiting for it) joins it.
[[nodiscard]] std::expected<ResolvedSshHost, SshError> resolve_with_name_lookups(
    std::string_view alias, const NameLookup& lookup, std::optional<std::uint64_t> connect_timeout,
    std::stop_token stop, lib::OwnedThreads& threads);

}  // namespace bq::connection_backend
