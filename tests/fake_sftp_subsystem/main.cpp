// The hostile test SFTP server as a program, for an sshd's "sftp" subsystem: it serves one session
// on its standard input and output. Its tree lists names that must never land outside a download's
// target: "..", absolute paths, names with "/" and an empty name (a "\" is a character of a name here).
#include <csignal>

#include "support/fake_sftp_server.hpp"

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  bq::test::FakeSftpServer server;
  server.add_dir("/r", {"..", "/etc", "a/b", "../../escape", "", ".", "ok.txt", "back\\slash"});
  server.add_file("/r/ok.txt", "fine");
  server.add_file("/r/back\\slash", "one name here");
  server.add_file("/r/../../escape", "never");
  server.add_dir("/etc", {"passwd"});
  server.add_file("/etc/passwd", "root");
  server.serve_streams(0, 1);
  return 0;
}
