/*
 * Checks that text can pass through a shell as one argument without being interpreted. The first
 * tests compare the quoted and joined strings exactly; the later ones hand such strings to real
 * shells and compare what printf prints with the original word. Path quoting differs from plain
 * quoting in one respect, a leading home shorthand that the shell must still expand.
 */
#include "filer/shell_quote.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/spawn.hpp"

namespace bq::filer {
namespace {

TEST(ShellQuote, Words) {
  struct Case { std::string in, word, path_word; };
  // The last two columns differ only for "~" and "~/...", where the tilde stays outside the
  // quotes. "~user/x" is quoted whole, so it is not expanded to another user's home.
  const Case cases[] = {
      {"/tmp/it's", "'/tmp/it'\\''s'", "'/tmp/it'\\''s'"},
      {"my dir", "'my dir'", "'my dir'"},
      {"$(reboot)", "'$(reboot)'", "'$(reboot)'"},
      {"`id`", "'`id`'", "'`id`'"},
      {"a\nb", "'a\nb'", "'a\nb'"},
      {"-rf", "'-rf'", "'-rf'"},
      {"~/my dir", "'~/my dir'", "~/'my dir'"},
      {"~", "'~'", "~"},
      {"~user/x", "'~user/x'", "'~user/x'"},
      {"", "''", "''"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quote_word(c.in), c.word) << c.in;
    EXPECT_EQ(quote_path_word(c.in), c.path_word) << c.in;
  }
}

TEST(ShellQuote, JoinsRemotePaths) {
  // Trailing slashes shrink to a single separator, and an empty directory acts like the root. A
  // backslash is an ordinary character here, so a slash still follows it.
  EXPECT_EQ(join_remote_path("/srv/", "a"), "/srv/a");
  EXPECT_EQ(join_remote_path("/srv///", "a b"), "/srv/a b");
  EXPECT_EQ(join_remote_path("/", "etc"), "/etc");
  EXPECT_EQ(join_remote_path("", "x"), "/x");
  EXPECT_EQ(join_remote_path("dir\\", "x"), "dir\\/x");
}

// What a real shell makes of the words: each comes back as one argument, byte for byte, and nothing
// in it runs. The remote form goes through two shells: the login shell (whichever the user has), and
// then `sh -c`.
TEST(ShellQuote, RealShellsReadEachWordBack) {
  const std::string hostile[] = {"it's", "a  b ", "$(touch pwned)", "`touch pwned`", "x\ny", "-n", "back\\slash",
                                 "\\'", "'", "\\", "semi;colon|pipe&amp", "*", "~", "!x", "!!", "a!b$HOME", "{a,b}", "%s"};
  std::vector<std::string> login_shells = {"/bin/sh", "/bin/bash"};
  for (const char* other : {"/usr/bin/fish", "/usr/bin/tcsh"}) {
    if (std::filesystem::exists(other)) login_shells.emplace_back(other);
  }
  for (const auto& word : hostile) {
    SCOPED_TRACE(testing::PrintToString(word));
    // The bar marks where each argument ends: "a  b " must print "a  b |". Had the word been
    // split, printf would reuse its format and print "a|b|".
    const std::string inner = "printf '%s|' " + quote_word(word);
    auto direct = platform::run_capture({"/bin/sh", "-c", inner});
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(direct->out, word + "|");
    for (const auto& login_shell : login_shells) {
      auto twice = platform::run_capture({login_shell, "-c", remote_sh_command(inner)});
      ASSERT_TRUE(twice.has_value());
      if (login_shell.ends_with("csh") && word.find('\n') != std::string::npos) {
        EXPECT_FALSE(twice->ok()) << "csh cannot quote a line feed: the step fails";
        EXPECT_EQ(twice->out, "");
        continue;
      }
      EXPECT_EQ(twice->out, word + "|") << login_shell << ": " << twice->err;
    }
  }
}

TEST(ShellQuote, HomeShorthandStillExpands) {
  // HOME is set for the child, so the expected expansion does not depend on who runs the test.
  auto r = platform::run_capture({"/bin/sh", "-c", "printf %s " + quote_path_word("~/my dir")}, {.env = {{"HOME", "/home/u"}}});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->out, "/home/u/my dir");
}

}  // namespace
}  // namespace bq::filer
