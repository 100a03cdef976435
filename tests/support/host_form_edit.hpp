#pragma once
// What the host dialog's form sends when the user changes single values of a block: the block as
// the tree gave it, the first line of each changed keyword rewritten in place, a missing one put
// directly below the Host line, above any Include line of the block (where the page puts it).
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "ssh_hosts/config_lines.hpp"

namespace bq::test {

// `values`: keyword as written ("HostName") -> its new value.
inline std::string form_edit(const std::string& raw_block, const std::map<std::string, std::string>& values) {
  using ssh_hosts::line_keyword;
  std::vector<std::string> lines;
  for (const auto l : ssh_hosts::collect_lines(raw_block)) lines.emplace_back(l);
  const auto host_at = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return line_keyword(l) == "host"; });
  const auto below_host = static_cast<std::ptrdiff_t>(host_at - lines.begin()) + 1;
  for (const auto& [keyword, value] : values) {
    std::string lower = keyword;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto line = "    " + keyword + " " + value;
    const auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return line_keyword(l) == lower; });
    if (at != lines.end()) *at = line;
    else lines.insert(lines.begin() + below_host, line);
  }
  return ssh_hosts::join_lines(lines) + "\n";
}

}  // namespace bq::test
