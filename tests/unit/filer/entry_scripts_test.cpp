/*
 * Checks the shell commands built for changing files, as text and without running them, and the
 * rule for paths that must never be deleted. The commands are compared for two kinds of shell
 * route, which treat a leading "~/" differently.
 */
#include <gtest/gtest.h>

#include "filer/entry_scripts.hpp"

namespace bq::filer {
namespace {

// A path is refused when it has no final name: it is empty, "~" alone, ends in a slash, or its
// last part is "." or "..". Three dots are an ordinary name, and so is "-rf", which the "--" in
// the delete command keeps from being read as options.
TEST(EntryScripts, DangerousDeleteTargets) {
  struct Case { const char* path; bool dangerous; };
  const Case cases[] = {
      {"", true},          {"/", true},           {"//", true},          {"~", true},
      {".", true},         {"..", true},          {"/srv/", true},       {"/srv/.", true},
      {"/srv/..", true},   {"~/", true},          {"~/.", true},         {"a/b/", true},
      {"/srv/a", false},   {"~/a", false},        {"a", false},          {"/srv/.a", false},
      {"/srv/...", false}, {"-rf", false},        {" ", false},          {"/srv/a b", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(dangerous_delete_target(c.path), c.dangerous);
  }
  EXPECT_EQ(dangerous_delete_error("/srv/"),
            "Refusing to delete \"/srv/\": the root, the home directory and paths without a final name are never deleted");
}

TEST(EntryScripts, EveryOperandIsOneWordAfterDoubleDash) {
  const auto wsl = ShellRoute::wsl();
  const auto ssh = ShellRoute::ssh("web");
  // The WSL route leaves "~/" outside the quotes so the shell expands it to the home folder; the
  // SSH route quotes the whole path, and "~" stays a plain character. A quote inside a name closes
  // the word, adds an escaped quote and opens it again.
  EXPECT_EQ(mkdir_command(wsl, "~/it's"), "mkdir -p -- ~/'it'\\''s'");
  EXPECT_EQ(mkdir_command(ssh, "~/it's"), "mkdir -p -- '~/it'\\''s'");
  EXPECT_EQ(touch_command(ssh, "/srv/$(id)"), "touch -- '/srv/$(id)'");
  EXPECT_EQ(chmod_command(ssh, "0755", "/srv/a b"), "chmod -- '0755' '/srv/a b'");
  EXPECT_EQ(chown_command(wsl, "-www:www", "-x"), "chown -- '-www:www' '-x'");
  const auto rename = rename_command(ssh, "/srv/a", "/srv/`b`");
  // Only both ends are compared: the paths are quoted once into variables, and the last command
  // uses these in double quotes, so a backtick or space in a name is never evaluated.
  EXPECT_TRUE(rename.starts_with("o='/srv/a'; n='/srv/`b`'; ")) << rename;
  EXPECT_TRUE(rename.ends_with("; mv -- \"$o\" \"$n\"")) << rename;
  const auto del = delete_command(wsl, "~/x y");
  EXPECT_TRUE(del.starts_with("p=~/'x y'; ")) << del;
  EXPECT_TRUE(del.ends_with("rm -rf -- \"$p\"")) << del;
}

}  // namespace
}  // namespace bq::filer
