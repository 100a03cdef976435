/*
 * Decides whether a configured base URL may be used, and builds request URLs from it.
 * check_endpoint trims the text, lets libcurl split it, and normalizes scheme and host to lower
 * case without brackets, the form is_local_host compares against. The result keeps the trimmed URL
 * for requests and a separate form, rebuilt from chosen parts, for display.
 */
#include "assistant/endpoint.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "base/unique_with.hpp"

namespace bq::assistant {
namespace {

// Four dot-separated integers 0..255, or nothing.
std::vector<int> ipv4_parts(std::string_view host) {
  std::vector<int> parts;
  std::size_t at = 0;
  // The <= lets a trailing dot be seen: for "10.0.0." the last round starts at 7, the size, finds
  // an empty piece and rejects the host.
  while (at <= host.size()) {
    const auto dot = std::min(host.find('.', at), host.size());
    const auto piece = host.substr(at, dot - at);
    int value = -1;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (piece.empty() || ec != std::errc() || end != piece.data() + piece.size() || value < 0 || value > 255) return {};
    parts.push_back(value);
    at = dot + 1;
  }
  return parts.size() == 4 ? parts : std::vector<int>{};
}

// A part the URL lacks, such as an unwritten port, comes back as an empty string.
std::string url_part(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, 0) != CURLUE_OK || raw == nullptr) return {};
  base::UniqueWith<char, curl_free> owned(raw);
  return std::string(raw);
}

}  // namespace

bool is_local_host(std::string_view host) {
  if (host == "localhost" || host == "::1") return true;
  if (const auto p = ipv4_parts(host); !p.empty()) {
    return p[0] == 10 || p[0] == 127 || (p[0] == 172 && p[1] >= 16 && p[1] <= 31) || (p[0] == 192 && p[1] == 168);
  }
  // Without a colon it is a name, so one that merely starts with "fd" does not count as an IPv6
  // address.
  if (host.find(':') == std::string_view::npos || host.size() < 2) return false;
  if (host.starts_with("fc") || host.starts_with("fd")) return true;
  // Link-local is fe80::/10, whose ten fixed bits leave 8, 9, a or b as the third digit.
  return host.size() >= 3 && host.starts_with("fe") && std::string_view("89ab").find(host[2]) != std::string_view::npos;
}

std::expected<Endpoint, std::string> check_endpoint(std::string_view base_url) {
  std::string text(base_url);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  text.erase(0, text.find_first_not_of(" \t"));
  if (text.empty()) return std::unexpected(std::string("No LLM base URL is set"));
  base::UniqueWith<CURLU, curl_url_cleanup> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    return std::unexpected(fmt::format("The LLM base URL is not a valid URL: {}", text));
  }
  std::string scheme = url_part(url.get(), CURLUPART_SCHEME);
  std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (scheme != "http" && scheme != "https") {
    return std::unexpected(fmt::format("The LLM base URL must start with http:// or https://: {}", text));
  }
  std::string host = url_part(url.get(), CURLUPART_HOST);
  std::ranges::transform(host, host.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // libcurl returns an IPv6 host in brackets; the local check needs it bare, and shown_host puts
  // them back.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) return std::unexpected(fmt::format("The LLM base URL has no host: {}", text));
  const std::string port = url_part(url.get(), CURLUPART_PORT);
  const std::string path = url_part(url.get(), CURLUPART_PATH);
  const std::string shown_host = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  Endpoint e;
  // Built from parts, so a user name, password or query in the URL stays out of it.
  e.display = fmt::format("{}://{}{}{}", scheme, shown_host, port.empty() ? "" : ":" + port, path == "/" ? "" : path);
  if (scheme == "http" && !is_local_host(host)) {
    return std::unexpected(fmt::format(
        "Refused to send the API key and terminal text to {} over plain http: use an https:// address for a remote endpoint",
        shown_host));
  }
  e.base = text;
  while (!e.base.empty() && e.base.back() == '/') e.base.pop_back();
  return e;
}

std::string endpoint_url(const Endpoint& e, std::string_view path) { return fmt::format("{}/{}", e.base, path); }

}  // namespace bq::assistant
