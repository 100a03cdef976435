/*
 * Pins down how percent tokens in SSH config values and a leading tilde in paths are expanded.
 * Both tests feed a table of inputs to one function and name the failing row through SCOPED_TRACE.
 * The token set passed in decides which letters are replaced; a token outside that set comes back
 * as written, so no row expects an error.
 */
#include <gtest/gtest.h>

#include "connection_backend/ssh_config/config_tokens.hpp"

namespace bq::connection_backend {
namespace {

TEST(ExpandSshTokens, EachKeywordItsOwnTokens) {
  // These values surface below as %d, %h, %n, %r and %p, in that order. The local user differs
  // from the remote one so that mixing up %u and %r would show.
  TokenContext context{"/home/ann", "db.example.com", "db", "ann", 2222};
  context.local_user = "local";
  context.key_alias = "alias-key";
  // One value feeds two tokens: %l gives ws.lan and %L the part before the dot, ws.
  context.local_host = "ws.lan";
  context.uid = "1000";
  struct Case { std::string_view in; TokenSet set; std::string out; };
  const Case cases[] = {
      {"%d/.ssh/%h-%p", TokenSet::Path, "/home/ann/.ssh/db.example.com-2222"},
      {"%n:%r", TokenSet::Path, "db:ann"},
      {"%u@%l/%L/%i/%k", TokenSet::Path, "local@ws.lan/ws/1000/alias-key"},
      {"%h-%n-%p-%r-%d-%u", TokenSet::Jump, "db.example.com-db-2222-ann-%d-%u"},
      {"%h.%d.%n.%p", TokenSet::HostName, "db.example.com.%d.%n.%p"},
      {"%%h", TokenSet::Path, "%h"},        // "%%" first, then a plain h
      {"%%%h", TokenSet::HostName, "%db.example.com"},
      {"a%xb", TokenSet::Path, "a%xb"},     // unknown tokens stay as written
      {"%H", TokenSet::Path, "%H"},         // letter case counts
      {"end%", TokenSet::Path, "end%"},
      {"%", TokenSet::Jump, "%"},
      {"%\xc3\xa9", TokenSet::Path, "%\xc3\xa9"},
      {"", TokenSet::Path, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(expand_ssh_tokens(c.in, context, c.set), c.out);
  }
  // %C: the hex SHA-1 of "ws.lan" "db.example.com" "2222" "ann".
  EXPECT_EQ(expand_ssh_tokens("%C", context, TokenSet::Path), "c482de9a9dc3a5a4d656e41ab20e930b636f95ae");
  EXPECT_EQ(expand_ssh_tokens("%C", context, TokenSet::Jump), "%C");
}

// Blanks around the value go first. A slash or a backslash may follow the tilde: in ~\keys\a the
// first backslash separates, while the second stays in the name.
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
