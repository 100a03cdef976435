/*
 * Picks one hardware address from a directory that holds an entry per network interface, reading
 * the small type and address files in each. The entries are collected and sorted first, so the
 * choice does not hang on the order the directory lists them in.
 */
#include "platform/net_address.hpp"

#include <algorithm>
#include <fstream>
#include <vector>

#include <fmt/format.h>

namespace bq::platform {
namespace {

// A file that cannot be opened gives an empty line, which then fails the type or length test.
std::string first_line(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

bool all_zero(const std::string& address) {
  return std::all_of(address.begin(), address.end(), [](char c) { return c == '0' || c == ':'; });
}

}  // namespace

std::expected<std::optional<std::string>, std::string> first_ethernet_address(const std::filesystem::path& net_dir) {
  std::error_code ec;
  std::vector<std::filesystem::path> interfaces;
  for (std::filesystem::directory_iterator it(net_dir, ec), end; !ec && it != end; it.increment(ec)) {
    interfaces.push_back(it->path());
  }
  if (ec) return std::unexpected(fmt::format("{}: {}", net_dir.string(), ec.message()));
  std::sort(interfaces.begin(), interfaces.end());
  for (const auto& dir : interfaces) {
    if (dir.filename() == "lo" || first_line(dir / "type") != "1") continue;
    const auto address = first_line(dir / "address");
    // "00:00:00:00:00:00" is long enough but consists of zeros and colons only, so the search goes
    // on.
    if (address.size() >= 6 && !all_zero(address)) return address;
  }
  return std::nullopt;
}

}  // namespace bq::platform
