#include "connection_backend/ssh_config/host_pattern.hpp"

#include <string>

#include "connection_backend/ssh_config/config_line.hpp"

namespace bq::connection_backend {

// Letter case counts, as in ssh: "Host Foo" is not a block for "foo".
bool match_host_pattern(std::string_view pattern, std::string_view alias) {
  std::size_t p = 0;
  std::size_t a = 0;
  // The last "*" seen and the alias position it was tried at; on a mismatch it takes one more byte.
  std::size_t star = std::string_view::npos;
  std::size_t star_alias = 0;
  while (a < alias.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_alias = a;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == alias[a])) {
      ++p;
      ++a;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      a = ++star_alias;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool host_block_applies(std::string_view host_value, std::string_view alias) {
  return host_words_apply(split_config_args(host_value), alias);
}

bool host_words_apply(const std::vector<std::string>& words, std::string_view alias) {
  bool applies = false;
  for (const auto& word : words) {
    if (word.starts_with('!')) {
      if (match_host_pattern(std::string_view(word).substr(1), alias)) return false;
    } else if (!applies && match_host_pattern(word, alias)) {
      applies = true;
    }
  }
  return applies;
}

}  // namespace bq::connection_backend
