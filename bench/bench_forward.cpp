// LocalForward relay throughput of a built-in SSH pane against OpenSSH's own `ssh -L`, in one run on
// one sshd: both forward a local port to a test server that sends --mb megabytes on each connection.
//   bench_forward [--mb 200] [--rounds 3]
// Needs root (the sshd fixture's sessions). Prints both rates and their ratio (goal: at least 0.5).
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "support/bridge_client.hpp"
#include "support/loopback.hpp"
#include "support/served_app.hpp"
#include "support/sshd_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using bq::Json;

using bq::test::connect_loopback;
using bq::test::free_loopback_port;

// MB/s of reading everything a forwarded connection delivers; 0 when fewer than `bytes` arrived.
double drain(std::uint16_t port, std::size_t bytes) {
  const int fd = connect_loopback(port);
  if (fd < 0) return 0;
  std::array<char, 65536> buf{};
  std::size_t got = 0;
  // The clock starts once the local connect has returned, so that connect is not in the rate.
  const auto t = Clock::now();
  // The test server closes the connection after its last byte, which ends this loop with a read of
  // 0. An error ends it too, and the byte count below tells the two apart.
  for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) got += static_cast<std::size_t>(n);
  const double seconds = std::chrono::duration<double>(Clock::now() - t).count();
  ::close(fd);
  // The --mb figure counts units of 2^20 bytes but the rate counts units of 10^6: with --mb 200,
  // 209,715,200 bytes in one second give 209.7 MB/s.
  return got < bytes ? 0 : got / 1e6 / seconds;
}

// Polls by connecting, up to 500 times with 20 ms between tries, so it gives up after roughly ten
// seconds. A successful probe is a real connection that is closed without reading.
bool wait_listening(std::uint16_t port) {
  for (int i = 0; i < 500; ++i) {
    if (const int fd = connect_loopback(port); fd >= 0) {
      ::close(fd);
      return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) try {
  bq::test::BenchArgs args;
  if (!bq::test::read_bench_args(argc, argv, "bench_forward", args)) return 0;
  const int megabytes = args.megabytes;
  const int rounds = args.rounds;
  const std::size_t bytes = std::size_t(megabytes) << 20;
  bq::test::LoopbackListener listener;
  const int source = listener.fd;
  const std::uint16_t source_port = listener.port;
  // Serves one connection at a time; a later one waits in the listen queue until the current one
  // is finished or broken off.
  std::jthread serve([&](std::stop_token stop) {
    const std::string block(1 << 16, 'x');
    while (!stop.stop_requested()) {
      const int c = ::accept(source, nullptr, nullptr);
      if (c < 0) continue;
      for (std::size_t sent = 0; sent < bytes;) {
        // MSG_NOSIGNAL turns a peer that has gone, such as a closed probe, into a failed send
        // instead of a SIGPIPE that would end the benchmark. After a partial send the next one can
        // start at the block's beginning again, because every byte is the same.
        const auto n = ::send(c, block.data(), std::min(block.size(), bytes - sent), MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::close(c);
    }
  });

  bq::test::Sshd sshd;
  bq::test::ServedApp app({.env = {{"SSH_AUTH_SOCK", ""}}});
  bq::test::BridgeClient page(app.port(), app.token());
  sshd.write_client_home(app.home(), "web");
  const auto builtin_port = free_loopback_port();
  // The forward goes under the alias fwd, which only the built-in pane uses; the ssh process below
  // connects to web and gets its forward from -L.
  const auto target = fmt::format("  LocalForward {} 127.0.0.1:{}\n", builtin_port, source_port);
  {
    std::FILE* f = std::fopen((app.home() / ".ssh" / "config").c_str(), "a");
    std::fputs((sshd.config_block("fwd") + target).c_str(), f);
    std::fclose(f);
  }
  // The settings are loaded whole, changed in one key and saved whole, before the pane is opened.
  Json settings = page.call("load_settings")->value;
  settings["terminal_backend"] = "builtin";
  page.call("save_settings", {{"settings", settings}});
  const auto pane = page.call("open_pane")->value["pane_ids"].back().get<std::uint8_t>();
  page.call("init_pty", {{"paneId", pane}, {"cols", 80}, {"rows", 24}, {"host", "fwd"}, {"shellType", "ssh"}});
  if (!wait_listening(builtin_port)) throw std::runtime_error("the built-in LocalForward never listened");

  const auto ssh_port = free_loopback_port();
  const auto ssh_dir = app.home() / ".ssh";
  const pid_t ssh = ::fork();
  // The child only execs or leaves through _exit, so it never runs the destructors of the fixtures
  // it shares with the parent. If ssh cannot be started, the parent notices because the port never
  // listens.
  if (ssh == 0) {
    const auto forward = fmt::format("{}:127.0.0.1:{}", ssh_port, source_port);
    const auto known = fmt::format("UserKnownHostsFile={}", (ssh_dir / "known_hosts").string());
    ::execlp("ssh", "ssh", "-N", "-F", (ssh_dir / "config").c_str(), "-o", known.c_str(), "-L", forward.c_str(), "web",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (!wait_listening(ssh_port)) throw std::runtime_error("ssh -L never listened");

  double best_builtin = 0, best_ssh = 0;
  // Both relays are measured in each round, one after the other, so a slow spell of the machine is
  // less likely to hit only one of them.
  for (int round = 0; round < rounds; ++round) {
    best_builtin = std::max(best_builtin, drain(builtin_port, bytes));
    best_ssh = std::max(best_ssh, drain(ssh_port, bytes));
  }
  ::kill(ssh, SIGTERM);
  ::waitpid(ssh, nullptr, 0);
  // The stop request must come before the shutdown: the shutdown makes the blocked accept fail,
  // and the loop then sees the request and ends.
  serve.request_stop();
  ::shutdown(source, SHUT_RDWR);
  std::printf("LocalForward relay, %d MB per connection, best of %d rounds:\n", megabytes, rounds);
  std::printf("  built-in pane's LocalForward: %8.1f MB/s\n", best_builtin);
  std::printf("  ssh -L:                       %8.1f MB/s\n", best_ssh);
  // A best rate of 0 means no ssh round delivered all its bytes; the ratio is then printed as 0.00
  // instead of dividing by zero.
  std::printf("  ratio built-in / ssh -L: %.2f (goal: at least 0.5)\n", best_ssh > 0 ? best_builtin / best_ssh : 0.0);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_forward: %s\n", e.what());
  return 1;
}
