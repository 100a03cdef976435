// How the answer of `ssh HOST 'sh -c "echo MARKER; pwd -P"'` (given an SFTP INIT packet on its
// standard input) reads: only the marker coming back means shell commands run; only an SFTP
// server's VERSION answer or a refused `exec` means the account runs none; anything else (ssh's own
// failures, a shell that failed this once) tells nothing and is not kept.
#include <gtest/gtest.h>

#include "transfer/remote_shell.hpp"

namespace bq::transfer {
namespace {

platform::RunResult ended(int code, std::string out, std::string err = {}, bool timed_out = false) {
  platform::RunResult r;
  r.status.code = code;
  r.out = std::move(out);
  r.err = std::move(err);
  r.timed_out = timed_out;
  return r;
}

std::string marker() {
  const auto script = shell_probe_script();
  return script.substr(5, script.find(';') - 5);  // "echo MARKER; pwd -P"
}

TEST(RemoteShell, ProbeAnswersTable) {
  struct Case {
    const char* name;
    platform::RunResult result;
    ShellAccess access;
    const char* start_dir;
  };
  // What an SFTP server answers to INIT: length 0x0c, VERSION (2), version 3, and more after it.
  const std::string version("\0\0\0\x0c\x02\0\0\0\x03\0\0\0\x05more", 17);
  const Case cases[] = {
      {"a shell", ended(0, marker() + "\n/home/u\n"), ShellAccess::Commands, "/home/u"},
      {"a shell behind a chatty login", ended(0, "Welcome!\n" + marker() + "\r\n/srv\r\n"), ShellAccess::Commands, "/srv"},
      {"a shell without pwd -P", ended(0, marker() + "\n"), ShellAccess::Commands, ""},
      {"the SFTP server as the forced command", ended(0, version), ShellAccess::SftpOnly, ""},
      {"an SFTP server that answered and failed at the end of its input", ended(1, version), ShellAccess::SftpOnly, ""},
      {"the SFTP server that read the end of its input first", ended(0, ""), ShellAccess::SftpOnly, ""},
      {"internal-sftp as the forced command", ended(1, "This service allows sftp connections only.\n"),
       ShellAccess::SftpOnly, ""},
      {"no command execution", ended(255, "", "exec request failed on channel 0\n"), ShellAccess::SftpOnly, ""},
      {"a login shell that refuses", ended(1, "This account is currently not available.\n"), ShellAccess::Unknown, ""},
      {"a startup file that failed this once", ended(1, "", "sh: 3: .profile: Resource temporarily unavailable\n"),
       ShellAccess::Unknown, ""},
      {"a command the server's limits ended", ended(137, ""), ShellAccess::Unknown, ""},
      {"a failure without a word", ended(1, ""), ShellAccess::Unknown, ""},
      {"a warning only, and no marker", ended(0, "", "sh: 1: ulimit: error setting limit\n"), ShellAccess::Unknown, ""},
      {"a few bytes that are no VERSION packet", ended(0, std::string("\0\0\0\x0c\x65rror", 9)), ShellAccess::Unknown, ""},
      {"no login", ended(255, "", "u@h: Permission denied (publickey).\n"), ShellAccess::Unknown, ""},
      {"no answer", ended(-1, "", "", true), ShellAccess::Unknown, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto probe = read_shell_probe(c.result);
    EXPECT_EQ(probe.access, c.access);
    EXPECT_EQ(probe.start_dir, c.start_dir);
    // A host that said nothing in time would keep the command waiting as well.
    EXPECT_EQ(probe.timed_out, c.result.timed_out);
  }
}

TEST(RemoteShell, TheProbeGivesAnSftpInitPacket) {
  // Length 5, INIT (1), version 3: what an SFTP server answers first.
  EXPECT_EQ(shell_probe_input(), std::string("\0\0\0\x05\x01\0\0\0\x03", 9));
}

TEST(RemoteShell, AnswersAreKeptPerPaneAndHostButAnUnknownOneIsAskedAgain) {
  RemoteShellFacts facts;
  int asked = 0;
  auto answer = ShellProbe{ShellAccess::Unknown, {}};
  const auto probe = [&] { ++asked; return answer; };
  EXPECT_EQ(facts.shell(1, "web", probe).access, ShellAccess::Unknown);
  answer = {ShellAccess::SftpOnly, {}};
  EXPECT_EQ(facts.shell(1, "web", probe).access, ShellAccess::SftpOnly);
  EXPECT_EQ(facts.shell(1, "web", probe).access, ShellAccess::SftpOnly);
  EXPECT_EQ(asked, 2);
  // Another host for the pane, another pane, or the pane closed: asked anew.
  answer = {ShellAccess::Commands, "/home/u"};
  EXPECT_EQ(facts.shell(1, "db", probe).access, ShellAccess::Commands);
  EXPECT_EQ(facts.shell(2, "web", probe).access, ShellAccess::Commands);
  facts.forget(2);
  EXPECT_EQ(facts.shell(2, "web", probe).access, ShellAccess::Commands);
  EXPECT_EQ(asked, 5);

  // The SFTP start is compared once with where the shell starts.
  int sftp_asked = 0;
  const auto shell = facts.shell(2, "web", probe);
  const auto elsewhere = [&] { ++sftp_asked; return std::expected<std::string, std::string>("/chroot/home/u"); };
  EXPECT_EQ(facts.sftp_agrees(2, "web", shell, elsewhere), false);
  EXPECT_EQ(facts.sftp_agrees(2, "web", shell, elsewhere), false);
  EXPECT_EQ(sftp_asked, 1);
  const auto same = [] { return std::expected<std::string, std::string>("/home/u/"); };
  EXPECT_EQ(facts.sftp_agrees(1, "db", facts.shell(1, "db", probe), same), true);
}

}  // namespace
}  // namespace bq::transfer
