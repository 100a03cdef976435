#pragma once
// This machine's hardware address, as the network interfaces report it.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace bq::platform {

// The address of the first interface, by name, that is Ethernet (type 1), not loopback and not all
// zeros, as "02:fc:00:00:00:01"; nullopt when there is none. Fails when `net_dir` cannot be read.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> first_ethernet_address(
    const std::filesystem::path& net_dir = "/sys/class/net");

}  // namespace bq::platform
