#pragma once
// What a file pane learns about the machine behind it: a hardware address (a paste between two
// panes is allowed only on one machine), whether its host answers without a prompt, and the home
// directory of the local system's shell.
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace bq::filer {

// The SSH pipeline that prints the first Ethernet address of a host.
inline constexpr std::string_view kMacPipeline = "ip link show | awk '/ether/ {print $2}' | head -1";

// For an "SftpFiler" pane the answer is the address followed by "@" and the alias's resolved host
// name and port: cloned machines and containers share hardware addresses, and a paste between two
// such hosts would copy the wrong host's files.
[[nodiscard]] std::expected<std::string, std::string> get_host_mac_address(const std::string& pane_type,
                                                                           const std::string& shell_type,
                                                                           const std::optional<std::string>& host);

[[nodiscard]] std::expected<std::string, std::string> get_wsl_path();

// With the "builtin" backend only resolves the alias; otherwise logs in with `ssh -o BatchMode=yes`
// and runs `exit 0`. The error is what `ssh` wrote on standard error, as it wrote it; when the server
// refused the login for want of a password or an unlocked key, with what to do about it.
[[nodiscard]] std::expected<void, std::string> verify_ssh_host_connection(const std::string& host,
                                                                          const std::function<std::string()>& read_backend);

}  // namespace bq::filer
