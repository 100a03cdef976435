#pragma once
// The WSL distribution list of the front end: here, the local system.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace bq::app {

// The local system is the WSL environment: one entry, the NAME of /etc/os-release.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> get_wsl_distributions(
    const std::string& os_release = "/etc/os-release");

}  // namespace bq::app
