#pragma once
// Turns a host alias of ~/.ssh/config into its connection record, jump hosts included. Reads the
// config files anew on every call and keeps nothing; never runs a command, whatever the files say.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "connection_backend/ssh_config/host_canonicalization.hpp"
#include "connection_backend/ssh_config/resolved_ssh_host.hpp"
#include "connection_backend/vocabulary/api.hpp"

namespace bq::connection_backend {

// The entry point for every other area: resolves `alias` through ~/.ssh/config. Fails with the home
// directory's error text, or the SshError's message (": " and its detail when it has one).
// CanonicalizeHostname looks names up through `lookup`; an empty one leaves the lookups out, without
// blocking, and marks the record `canonical_name_pending` (to be resolved again with lookups where
// waiting for them holds nobody else).
[[nodiscard]] std::expected<ResolvedSshHost, std::string> resolve_ssh_host(std::string_view alias,
                                                                           const NameLookup& lookup = system_name_lookup);

// As resolve_ssh_host, with the error kept whole: its kind, its message and its detail apart (the
// home directory's error as an internal one).
[[nodiscard]] std::expected<ResolvedSshHost, SshError> resolve_ssh_host_record(std::string_view alias,
                                                                               const NameLookup& lookup = system_name_lookup);

// The aliases being resolved at this moment, target first; guards against ProxyJump cycles.
using JumpChain = std::vector<std::string>;

// Resolves `alias` through `config_path`; calls itself for each jump host with the same chain.
[[nodiscard]] std::expected<ResolvedSshHost, SshError> resolve_alias(std::string_view alias, const std::filesystem::path& config_path,
                                                       const std::filesystem::path& home, std::string_view os_user,
                                                       JumpChain& chain,
                                                       const NameLookup& lookup = system_name_lookup);

}  // namespace bq::connection_backend
