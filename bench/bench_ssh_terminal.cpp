// Output throughput of a terminal pane over SSH, the built-in client against the OpenSSH client on a
// PTY, in one run on one sshd, both through a served brisquel and its bridge (a page stand-in that
// acknowledges everything at once):
//   bench_ssh_terminal [--mb 200] [--rounds 3]
// Needs root (the sshd fixture's PTY sessions). Prints both rates and their ratio (goal: at least 0.8).
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "support/bridge_client.hpp"
#include "support/flood_support.hpp"
#include "support/loopback.hpp"
#include "support/served_app.hpp"
#include "support/sshd_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using bq::Json;

struct Bench {
  bq::test::Sshd& sshd;
  bq::test::ServedApp& app;
  bq::test::BridgeClient& page;

  Json ok(const std::string& cmd, const Json& args = Json::object()) {
    auto r = page.call(cmd, args, 30s);
    if (!r || !r->ok) throw std::runtime_error(cmd + " failed" + (r ? ": " + r->value.dump() : ""));
    return r->value;
  }
  void type(std::uint8_t id, const std::string& text) { ok("pty_write", {{"paneId", id}, {"data", text}}); }
  std::uint8_t start(const std::string& shell, const std::string& host) {
    const auto id = ok("open_pane")["pane_ids"].back().get<std::uint8_t>();
    ok("init_pty", {{"paneId", id}, {"cols", 120}, {"rows", 40}, {"host", host}, {"shellType", shell}});
    return id;
  }
  void wait_for(std::uint8_t id, const std::string& needle) {
    if (!page.wait_output(id, needle, 600s)) throw std::runtime_error("pane " + std::to_string(id) + " never showed " + needle);
  }
  // MB/s of `cat` of the file in the pane's remote shell.
  double measure(std::uint8_t id, const std::filesystem::path& file, int round) {
    const auto tag = fmt::format("done{}x{}", id, round);
    const auto before = page.pty_output_total(id);
    const auto t = Clock::now();
    type(id, fmt::format("cat '{}'; echo {}''{}\r", file.string(), tag.substr(0, 2), tag.substr(2)));
    wait_for(id, tag + "\r\n");
    const double seconds = std::chrono::duration<double>(Clock::now() - t).count();
    return (page.pty_output_total(id) - before) / 1e6 / seconds;
  }
};

}  // namespace

int main(int argc, char** argv) try {
  bq::test::BenchArgs args;
  if (!bq::test::read_bench_args(argc, argv, "bench_ssh_terminal", args)) return 0;
  const int megabytes = args.megabytes;
  const int rounds = args.rounds;
  bq::test::Sshd sshd;
  bq::test::ServedApp app({.env = {{"SSH_AUTH_SOCK", ""}}});
  bq::test::BridgeClient page(app.port(), app.token());
  Bench b{sshd, app, page};
  sshd.write_client_home(app.home(), "web");

  // Lines of printable text, as a log or a listing would be.
  const auto file = sshd.work_dir() / "output.txt";
  {
    std::ofstream out(file, std::ios::binary);
    std::string line;
    for (int i = 0; i < 79; ++i) line += static_cast<char>('!' + i % 90);
    line += '\n';
    for (std::size_t written = 0; written < std::size_t(megabytes) << 20; written += line.size()) out << line;
  }
  ::chmod(file.c_str(), 0644);

  Json settings = b.ok("load_settings");
  settings["terminal_backend"] = "builtin";
  b.ok("save_settings", {{"settings", settings}});
  const auto builtin = b.start("ssh", "web");
  b.wait_for(builtin, "$ ");
  // The OpenSSH client in a local pane, with the same config and known_hosts.
  const auto ssh_dir = app.home() / ".ssh";
  const auto openssh = b.start("bash", "");
  b.type(openssh, fmt::format("exec ssh -F '{}' -o UserKnownHostsFile='{}' web\r", (ssh_dir / "config").string(),
                              (ssh_dir / "known_hosts").string()));
  b.wait_for(openssh, "$ ");
  page.limit_output(64 << 10);
  bq::test::InstantAcks acks(page, {builtin, openssh});

  double best_builtin = 0;
  double best_openssh = 0;
  for (int round = 0; round < rounds; ++round) {
    best_builtin = std::max(best_builtin, b.measure(builtin, file, round));
    best_openssh = std::max(best_openssh, b.measure(openssh, file, round));
  }
  std::printf("ssh terminal output, %d MB, best of %d rounds:\n", megabytes, rounds);
  std::printf("  built-in client pane: %8.1f MB/s\n", best_builtin);
  std::printf("  OpenSSH client pane:  %8.1f MB/s\n", best_openssh);
  std::printf("  ratio built-in / OpenSSH: %.2f (goal: at least 0.8)\n", best_builtin / best_openssh);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_ssh_terminal: %s\n", e.what());
  return 1;
}
