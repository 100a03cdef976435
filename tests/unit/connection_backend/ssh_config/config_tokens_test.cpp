#include <gtest/gtest.h>

#include "connection_backend/ssh_config/config_tokens.hpp"

namespace bq::connection_backend {
namespace {

TEST(ExpandSshTokens, KnownTokensOnly) {
  const TokenContext context{"/home/ann", "db.example.com", "db", "ann", 2222};
  struct Case { std::string_view in, out; };
  const Case cases[] = {
      {"%d/.ssh/%h-%p", "/home/ann/.ssh/db.example.com-2222"},
      {"%n:%r", "db:ann"},
      {"%%h", "%h"},        // "%%" first, then a plain h
      {"%%%h", "%db.example.com"},
      {"a%xb", "a%xb"},     // unknown tokens stay as written
      {"%u@%l%C", "%u@%l%C"},
      {"%H", "%H"},         // tokens are lowercase letters only
      {"end%", "end%"},
      {"%", "%"},
      {"%\xc3\xa9", "%\xc3\xa9"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(expand_ssh_tokens(c.in, context), c.out);
  }
}

TEST(ExpandHomePath, LeadingTildeOnly) {
  const std::filesystem::path home = "/home/ann";
  struct Case { std::string_view in, out; };
  const Case cases[] = {
      {"~", "/home/ann"},
      {" ~ ", "/home/ann"},
      {"~/it's \"here\"", "/home/ann/it's \"here\""},  // quotes were read before; these are the name
      {"~/.ssh/id_rsa", "/home/ann/.ssh/id_rsa"},
      {"~\\keys\\a", "/home/ann/keys\\a"},
      {"~bob/.ssh/id", "~bob/.ssh/id"},  // another user's home is never looked up
      {"keys/id", "keys/id"},            // relative paths stay relative
      {"/etc/ssh/key", "/etc/ssh/key"},
      {"a/~/b", "a/~/b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(expand_home_path(c.in, home), std::filesystem::path(c.out));
  }
}

}  // namespace
}  // namespace bq::connection_backend
