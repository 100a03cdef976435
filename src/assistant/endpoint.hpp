#pragma once
// Where the assistant's requests go. The key and the terminal's text travel with every request, so a
// host outside this machine and the private networks is reached only over https.
#include <expected>
#include <string>
#include <string_view>

namespace bq::assistant {

// The same rule as the panel's Local badge: localhost, ::1, 10/8, 127/8, 172.16/12, 192.168/16 and the
// IPv6 unique-local and link-local ranges. `host` is lower case, without brackets.
bool is_local_host(std::string_view host);

struct Endpoint {
  std::string base;     // the configured URL without trailing slashes
  std::string display;  // scheme, host, port and path only: safe for a log line
};

// Checks `llm_base_url`: an http or https URL with a host; plain http only to a local host.
[[nodiscard]] std::expected<Endpoint, std::string> check_endpoint(std::string_view base_url);

// base + "/" + path, e.g. "…/v1" and "models".
std::string endpoint_url(const Endpoint& e, std::string_view path);

}  // namespace bq::assistant
