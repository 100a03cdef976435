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
// With "sizes ANSWER LENGTH MIRROR" it holds /dst/t.bin, LENGTH bytes of old_pattern, answers sizes as
// ANSWER says (honest, stat-none, stat-ten, stat-zero, fstat-none: FSTAT and STAT without a size, or
// grow: the file grows by 200,000 bytes after its first STAT), and writes each file written through a
// handle out below MIRROR before that handle's CLOSE is answered.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/fake_sftp_server.hpp"

namespace {

// The old file's bytes: a pattern that no upload's random bytes repeat.
std::string old_pattern(std::size_t length) {
  std::string out(length, '\0');
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<char>('a' + (i * 7) % 26);
  return out;
}

int serve_sizes(std::string_view answer, std::size_t length, const char* mirror) {
  using bq::test::SizeAnswer;
  bq::test::FakeServerOptions options;
  options.mirror_to = mirror;
  if (answer == "stat-none") options.stat_size = SizeAnswer::Omitted;
  else if (answer == "stat-ten") options.stat_size = SizeAnswer::Ten;
  else if (answer == "stat-zero") options.stat_size = SizeAnswer::Zero;
  else if (answer == "fstat-none") options.stat_size = SizeAnswer::Omitted, options.fstat_size_omitted = true;
  else if (answer == "grow") options.grow_after_stat = 200'000;
  else if (answer != "honest") return 2;
  bq::test::FakeSftpServer server(options);
  server.add_dir("/dst");
  server.add_file("/dst/t.bin", old_pattern(length));
  server.serve_streams(0, 1);
  return 0;
}

}  // namespace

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
  else if (mode == "sizes" && argc == 5) return serve_sizes(argv[2], std::strtoull(argv[3], nullptr, 10), argv[4]);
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
