#pragma once
// Lookups over the ~/.ssh tree: one host's details, the jump-host candidates, one option of a
// block, and the line range of the block that lists an alias.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ssh_hosts/output_records.hpp"

namespace bq::ssh_hosts {

// The host of the alias's first tree entry, the block's first User (else the OS user) and first
// Port (else 22).
[[nodiscard]] std::expected<SshHostDetails, std::string> get_ssh_host_details(std::string_view alias);

// Every alias word of every Host line of every config file under ~/.ssh, reached by Include or not,
// files in path order. Never fails.
std::vector<ProxyJumpHost> get_proxy_jump_hosts();

// The value of the first line of `block` whose keyword is `keyword` (ASCII case ignored), quotes
// removed; "Port=2222" and "Port 2222" alike.
std::optional<std::string> block_option_value(std::string_view block, std::string_view keyword);

// The Host line that lists `alias` and the end (exclusive) of its block (host_block_end): its
// Include lines and the lines after them up to the next Host or Match line are part of it.
std::optional<std::pair<std::size_t, std::size_t>> find_host_block_lines(const std::vector<std::string_view>& lines,
                                                                         std::string_view alias);

}  // namespace bq::ssh_hosts
