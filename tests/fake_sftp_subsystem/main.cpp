// The hostile test SFTP server as a program, for an sshd's "sftp" subsystem: it serves one session
// on its standard input and output. Without an argument its tree lists names that must never land
// outside a download's target: "..", absolute paths, names with "/" and an empty name (a "\" is a
// character of a name here). With one, it is a server that would hold or grow its client for ever:
//   no-version      never answers INIT
//   silent-reads    answers everything but READ, which it never answers
//   long-names      every READDIR of any folder: one new name of 250,000 bytes, never the end
//   many-entries    every READDIR: 1,000 new names, never the end
//   slow-listing    every READDIR: one new name after a second, never the end
//   endless-folders below /endless every folder holds the folders "a" and "b"
#include <csignal>
#include <cstdio>
#include <string_view>

#include "support/fake_sftp_server.hpp"

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  std::signal(SIGPIPE, SIG_IGN);
  bq::test::FakeServerOptions options;
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "no-version") options.no_version = true;
  else if (mode == "silent-reads") options.silent_reads = true;
  else if (mode == "long-names") options.endless_name_bytes = 250'000;
  else if (mode == "many-entries") options.endless_entries = 1'000;
  else if (mode == "slow-listing") options.readdir_delay = 1s;
  else if (mode == "endless-folders") options.endless_folders = true;
  else if (!mode.empty()) {
    std::fprintf(stderr, "fake_sftp_subsystem: unknown mode %.*s\n", static_cast<int>(mode.size()), mode.data());
    return 2;
  }
  bq::test::FakeSftpServer server(options);
  server.add_dir("/r", {"..", "/etc", "a/b", "../../escape", "", ".", "ok.txt", "back\\slash"});
  server.add_file("/r/ok.txt", "fine");
  server.add_file("/r/back\\slash", "one name here");
  server.add_file("/r/../../escape", "never");
  server.add_dir("/etc", {"passwd"});
  server.add_file("/etc/passwd", "root");
  server.add_dir("/dst");
  server.serve_streams(0, 1);
  return 0;
}
