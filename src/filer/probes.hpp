#pragma once
// What a file pane learns about the machine behind it: a hardware address (a paste between two
// panes is allowed only on one machine), whether its host answers without a prompt, and the home
// directory of the local system's shell.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "filer/pane_route.hpp"

namespace bq::filer {

// The SSH pipeline that prints the first Ethernet address of a host.
// `ip` is Linux's; BSD and macOS hosts list their interfaces with `ifconfig` ("ether ADDR", and
// OpenBSD's "lladdr ADDR").
inline constexpr std::string_view kMacPipeline =
    "{ ip link show 2>/dev/null || ifconfig -a 2>/dev/null; } | awk '/ether|lladdr/ {print $2}' | head -1";

// For an "SftpFiler" pane the answer is the address followed by the alias's resolved user, host name
// and port ("02:00:00:00:00:01@ann@10.0.0.5:22"): cloned machines and containers share hardware
// addresses, and a paste between two such hosts would move the wrong host's files. Another login on
// one machine is another place too: its paths and rights are not the first login's.
[[nodiscard]] std::expected<std::string, std::string> get_host_mac_address(const PaneTarget& target);

// The hardware address joined with the alias's resolved user, host name and port; with the alias
// itself when it does not resolve.
std::string machine_identity(std::string_view address, const std::string& host);

[[nodiscard]] std::expected<std::string, std::string> get_wsl_path();

// With the built-in SFTP backend only resolves the alias; otherwise logs in with `ssh -o BatchMode=yes`
// and runs `exit 0`. The error is what `ssh` wrote on standard error, as it wrote it; when the server
// refused the login for want of a password or an unlocked key, with what to do about it.
[[nodiscard]] std::expected<void, std::string> verify_ssh_host_connection(const std::string& host,
                                                                          const BackendReader& read_backend);

}  // namespace bq::filer
