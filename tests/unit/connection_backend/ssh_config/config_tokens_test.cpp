#include <gtest/gtest.h>

#include "connection_backend/ssh_config/config_text.hpp"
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
      {" \"~\" ", "/home/ann"},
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

TEST(ConfigText, Utf8ValidationAndUnicodeTrim) {
  EXPECT_TRUE(is_valid_utf8("plain \xe3\x81\x82 \xf0\x9f\x94\x91"));
  EXPECT_FALSE(is_valid_utf8("\xff"));
  EXPECT_FALSE(is_valid_utf8("\xc0\x80"));      // overlong NUL
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // a surrogate
  EXPECT_FALSE(is_valid_utf8("cut \xe3\x81"));
  EXPECT_EQ(trim_config_space("\u3000\t x y \u2028\u0085"), "x y");
  EXPECT_EQ(trim_config_space("\xef\xbb\xbfkey"), "\xef\xbb\xbfkey");  // a byte-order mark is no white space
  EXPECT_EQ(find_config_space("Host\u00a0web").offset, 4U);
  EXPECT_EQ(find_config_space("Host\u00a0web").length, 2U);
  EXPECT_EQ(find_config_space("HostName").offset, std::string_view::npos);
}

}  // namespace
}  // namespace bq::connection_backend
