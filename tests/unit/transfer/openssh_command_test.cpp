// Every OpenSSH command line of the transfers, and the hosts and paths that must never reach one.
#include <gtest/gtest.h>

#include <algorithm>

#include "transfer/openssh_command.hpp"

namespace bq::transfer {
namespace {

// Pins the exact argument vectors that the ssh and scp command builders return, and the inputs for
// which they return an error instead. Each row calls its builder while the table is being built,
// so it holds a finished result beside the wanted vector, and the loops afterwards only compare.
// No process is started. The last test checks by itself the quoting that also shows in the remote
// `test -d` rows.
struct Case {
  const char* name;
  std::expected<Argv, std::string> got;
  Argv want;  // empty: refused
};

TEST(OpenSshCommand, ArgvTable) {
  // The ssh rows quote the path because a remote shell reads that last argument; in the scp rows
  // `web:/srv/a b` stays one plain argument, and a download puts a backslash before glob
  // characters.
  const Case cases[] = {
      {"sftp subsystem", sftp_subsystem_command("web"), {"ssh", "-o", "BatchMode=yes", "-s", "--", "web", "sftp"}},
      {"user@host", sftp_subsystem_command("u@web"), {"ssh", "-o", "BatchMode=yes", "-s", "--", "u@web", "sftp"}},
      {"remote dir test, quote in the path", remote_is_dir_command("web", "/srv/it's here"),
       {"ssh", "-o", "BatchMode=yes", "--", "web", "test -d '/srv/it'\\''s here'"}},
      {"remote dir test, a path like an option", remote_is_dir_command("web", "-rf"),
       {"ssh", "-o", "BatchMode=yes", "--", "web", "test -d '-rf'"}},
      {"remote dir test, shell characters stay words", remote_is_dir_command("web", "/a;b $(x) `y`"),
       {"ssh", "-o", "BatchMode=yes", "--", "web", "test -d '/a;b $(x) `y`'"}},
      {"scp upload of a file", scp_upload_command("web", "/home/u/a b.txt", "/srv/a b.txt", false),
       {"scp", "-o", "BatchMode=yes", "--", "/home/u/a b.txt", "web:/srv/a b.txt"}},
      {"scp upload of a folder", scp_upload_command("web", "/home/u/dir", "/srv/dir", true),
       {"scp", "-o", "BatchMode=yes", "-r", "--", "/home/u/dir", "web:/srv/dir"}},
      {"scp download, globs escaped", scp_download_command("web", "/srv/*[a]?{b}\\", "/home/u/dl", true),
       {"scp", "-o", "BatchMode=yes", "-rp", "--", "web:/srv/\\*\\[a\\]\\?\\{b\\}\\\\", "/home/u/dl"}},
      {"scp download of a file", scp_download_command("web", "/srv/f", "/home/u/f", false),
       {"scp", "-o", "BatchMode=yes", "--", "web:/srv/f", "/home/u/f"}},
      {"scp download of several entries into one folder",
       scp_download_into_command("web", {"/srv/a b", "/srv/-x", "/srv/*"}, "/home/u/dl"),
       {"scp", "-o", "BatchMode=yes", "-rp", "--", "web:/srv/a b", "web:/srv/-x", "web:/srv/\\*", "/home/u/dl"}},
      {"an option as the alias for several entries", scp_download_into_command("-oX=y", {"/a"}, "/dl"), {}},
      {"a relative local folder for several entries", scp_download_into_command("web", {"/a"}, "dl"), {}},
      {"an option as the alias", sftp_subsystem_command("-oProxyCommand=touch /tmp/pwned"), {}},
      {"an option as the alias for scp", scp_upload_command("-oProxyCommand=x", "/a", "/b", false), {}},
      {"white space in the alias", remote_is_dir_command("web x", "/f"), {}},
      {"a newline in the alias", remote_is_dir_command("web\n-oX", "/f"), {}},
      {"a control character in the alias", sftp_subsystem_command("web\x7f"), {}},
      {"an empty alias", sftp_subsystem_command(""), {}},
      {"a relative local path for scp", scp_upload_command("web", "a:b", "/b", false), {}},
      {"a relative local target for scp", scp_download_command("web", "/f", "dl", false), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.want.empty()) {
      // An ASSERT, because error() may only be called on a result that holds no value.
      ASSERT_FALSE(c.got);
      EXPECT_FALSE(c.got.error().empty());
    } else {
      ASSERT_TRUE(c.got) << c.got.error();
      EXPECT_EQ(*c.got, c.want);
    }
  }
  // Looks for "--" apart from the wanted vectors, so a row typed without it fails too. Option
  // parsing ends there, which keeps a later word that starts with "-" from being read as an
  // option.
  for (const auto& c : cases)
    if (c.got) {
      EXPECT_NE(std::ranges::find(*c.got, std::string("--")), c.got->end()) << c.name;
    }
}

TEST(OpenSshCommand, ShellQuoteKeepsEveryTextOneWord) {
  // Without the quotes an empty text would vanish from the command line instead of being an empty
  // word.
  EXPECT_EQ(shell_quote(""), "''");
  EXPECT_EQ(shell_quote("a'b"), "'a'\\''b'");
  // Each inner quote becomes '\'' (close, escaped quote, reopen), so two of them between the outer
  // pair give ''\'''\'''.
  EXPECT_EQ(shell_quote("''"), "''\\'''\\'''");
}

}  // namespace
}  // namespace bq::transfer
