#include <gtest/gtest.h>

#include "connection_backend/ssh_config/host_pattern.hpp"

namespace bq::connection_backend {
namespace {

TEST(MatchHostPattern, Cases) {
  struct Case { std::string_view pattern, alias; bool match; };
  const Case cases[] = {
      {"*", "anything", true},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"web", "web", true},
      {"web", "web1", false},
      {"WEB*", "web-01", false},  // letter case counts, as in ssh
      {"web*", "WEB-01", false},
      {"Web*", "Web-01", true},
      {"?b", "ab", true},
      {"?b", "b", false},
      {"*.example.com", "db.example.com", true},
      {"*.example.com", "example.com", false},
      {"a*b*c", "aXbYbZc", true},  // the last star backtracks over a false start
      {"a*b*c", "aXbYbZ", false},
      {"*a*", "bbbb", false},
      {"**", "x", true},
      {"db??", "db01", true},
      {"db??", "db1", false},
      {"?", "\xc3\xa9", false},  // one byte of a two-byte character
      {"??", "\xc3\xa9", true},
      {"\xc3\x89", "\xc3\xa9", false},
      {"[ab]", "a", false},  // no character classes: brackets are plain bytes
      {"[ab]", "[ab]", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + std::string(c.alias));
    EXPECT_EQ(match_host_pattern(c.pattern, c.alias), c.match);
  }
}

}  // namespace
}  // namespace bq::connection_backend
