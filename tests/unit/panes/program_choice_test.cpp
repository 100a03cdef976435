/*
 * Checks how a shell type and a host become the argument list and environment of the program to
 * run, and which host names are refused. The host matters only for ssh, where choose_program
 * refuses the same names as check_host_alias.
 */
#include "panes/program_choice.hpp"

#include <gtest/gtest.h>

namespace bq::panes {
namespace {

using Argv = std::vector<std::string>;

// The type is matched without regard to case, and an empty one means ssh. The "--" ends ssh's
// options, so what follows is read as the host.
TEST(ProgramChoice, EachShellTypeRunsItsProgram) {
  struct Case { const char* shell; const char* host; Argv argv; };
  const Case cases[] = {
      {"bash", "ignored", {"bash"}},
      {"zsh", "", {"zsh"}},
      {"powershell", "ignored", {"pwsh"}},
      {"ssh", "web-1", {"ssh", "--", "web-1"}},
      {"SSH", "web-1", {"ssh", "--", "web-1"}},
      {"", "user@host.example", {"ssh", "--", "user@host.example"}},
  };
  for (const auto& c : cases) {
    auto o = choose_program(c.shell, c.host);
    ASSERT_TRUE(o.has_value()) << c.shell << ": " << o.error();
    EXPECT_EQ(o->argv, c.argv) << c.shell;
    EXPECT_NE(std::find(o->env.begin(), o->env.end(), platform::EnvOverride{"TERM", "xterm-256color"}), o->env.end());
  }
  for (const char* shell : {"cmd", "wsl"}) {
    auto o = choose_program(shell, "ignored");
    ASSERT_TRUE(o.has_value());
    ASSERT_EQ(o->argv.size(), 1u);
    EXPECT_EQ(o->argv[0].front(), '/') << "the login shell, by its path";
  }
}

// Refused are an empty name, a leading hyphen, and white space or control characters, including
// U+0085 and U+00A0 beyond ASCII.
TEST(ProgramChoice, AliasesThatCouldBeOptionsOrSplitAreRefused) {
  for (std::string_view alias : {"-oProxyCommand=touch /tmp/x", "-V", "", "host name", "host\tx", "host\nx",
                                 "host\x7f", "bad\xc2\x85" "alias", "nb\xc2\xa0space"}) {
    auto checked = check_host_alias(alias);
    EXPECT_FALSE(checked.has_value()) << testing::PrintToString(std::string(alias));
    auto o = choose_program("ssh", alias);
    EXPECT_FALSE(o.has_value());
  }
  // A hyphen inside the name is fine, as are a user, a port and non-ASCII letters.
  for (std::string_view alias : {"web-1", "a-b", "user@host", "host.example:2222", "ホスト"}) {
    EXPECT_TRUE(check_host_alias(alias).has_value()) << alias;
  }
}

}  // namespace
}  // namespace bq::panes
