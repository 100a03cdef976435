#pragma once
// What the host dialog's form sends when the user changes single values of a block: the block as
// the tree gave it, the first line of each changed keyword rewritten in place, a missing one put
// directly below the Host line, above any Include line of the block (where the page puts it). And
// whether a Host line holds more than one alias, which a delete of that alias leaves in place.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "connection_backend/ssh_config/api.hpp"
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

// Whether a Host line names another word (an alias or a pattern) besides `alias`, as ssh reads it.
inline bool shares_host_line(const std::string& host_line, const std::string& alias) {
  const auto parsed = connection_backend::read_config_line(host_line);
  if (!parsed) return false;
  const auto words = connection_backend::split_config_args(parsed->value);
  return std::any_of(words.begin(), words.end(), [&](const std::string& w) { return w != alias; });
}

}  // namespace bq::test
