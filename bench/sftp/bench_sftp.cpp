// Built-in SFTP transfers beside OpenSSH's `sftp -b`, in one run, against one sshd that allows one
// cipher only (so both clients use it):
//   loopback:          built-in download and upload of --size-mib  ÷  `sftp -b` get and put (goals:
//                      download ≥ 1.0, since the one server process of a connection is the ceiling
//                      there, and upload ≥ 1.0), each beside its system calls and wake-ups per MiB
//                      (goal: the built-in client's within 1.5× of sftp's) and the share of a core its
//                      busiest server process took (near 100%: the server, not the client, set the pace)
//                      and the CPU time all server processes spent per GiB (for sftp -b over its whole
//                      run, its login included); then an upload over an existing file of the same
//                      size ÷ `sftp put` over the same file (goal ≥ 1.0)
//   loaded loopback:   the same with a busy loop on every core at the lowest priority, the machine's
//                      other jobs (goal: download ≥ 1.0)
//   --rtt-ms line:     the same through a userspace delay line on loopback (each direction delayed by
//                      half the round trip; goal ≥ 2.0), beside raw TCP through the line as the ceiling
//   progress and memory: events per second (≤ ~10) and the process's peak RSS while a --sparse-gib
//                      sparse file goes each way (bounded, not growing with the size)
// and last a summary of the ratios against their goals.
//
//   bench_sftp [--size-mib 1024] [--sparse-gib 10] [--rtt-ms 50] [--cipher aes256-gcm@openssh.com] [--repeat 3]
//              [--loaded 1]
//
// --repeat N: every transfer N times, the clients taking turns, each figure the best of its N (the
// turn the machine's other work disturbed least). --rtt-ms 0, --sparse-gib 0 and --loaded 0 leave
// their part out.
//
// The delay line runs on loopback, not between two network namespaces: it delays what the SSH
// windows and the SFTP requests wait for (the round trip), not what the kernel's TCP windows do.
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench_sftp_support.hpp"
#include "cost_meter.hpp"
#include "server_load.hpp"
#include "bridge/sinks.hpp"
#include "connection_backend/builtin/connect_route.hpp"
#include "connection_backend/prompt/prompt_broker.hpp"
#include "connection_backend/sftp/builtin_sftp_open.hpp"
#include "transfer/builtin_sftp_transfer.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace bq::bench;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Counts progress events; no page is attached.
struct CountingSink final : bq::bridge::EventSink {
  std::atomic<long> events = 0;
  void emit(std::string_view, const bq::Json&) override { ++events; }
  void emit_pty_output(std::uint8_t, bool, bool, std::span<const std::byte>) override {}
};

struct Measured {
  double seconds = 0;
  long events = 0;
  long peak_rss_kib = 0;
  Costs costs;
  ServerLoad::Use server;
};

class BuiltinClient {
public:
  BuiltinClient(const BenchSshd& sshd, std::uint16_t port) : server_(sshd.pid()) {
    host_.alias = "bench";
    host_.host = "127.0.0.1";
    host_.port = port;
    host_.user = sshd.user();
    host_.identity_files = {sshd.client_key()};
    host_.user_known_hosts_files = {sshd.known_hosts(port)};
    host_.strict_host_key_checking = bq::connection_backend::StrictHostKeyChecking::Yes;
    auto session = bq::sftp::open_builtin_sftp_session(sessions_, {sink_, broker_, host_, host_.user_known_hosts_files[0], 1});
    if (!session) throw std::runtime_error("built-in connection failed: " + session.error().message + " " + session.error().detail.value_or(""));
    session_ = *session;
  }

  Measured download(const std::string& remote, const fs::path& local) {
    return measure([&](const bq::transfer::BuiltinTransfer& t) {
      return bq::transfer::builtin_sftp_download_path(t, remote, local.string());
    });
  }
  Measured upload(const fs::path& local, const std::string& remote) {
    return measure([&](const bq::transfer::BuiltinTransfer& t) {
      return bq::transfer::builtin_sftp_upload_path(t, local.string(), remote);
    });
  }

private:
  template <class F>
  Measured measure(F&& run) {
    CountingSink progress;
    bq::transfer::ProgressThrottle throttle;
    bq::transfer::ProgressReporter reporter(&progress, throttle);
    reset_peak_rss();
    const CostMeter meter;
    ServerLoad server(server_);
    const auto t = Clock::now();
    auto done = run(bq::transfer::BuiltinTransfer{*session_, flags_, reporter, 1, 0, 1});
    const double took = seconds_since(t);
    const Costs costs = meter.read();
    const ServerLoad::Use used = server.stop();
    reporter.close();
    if (!done) throw std::runtime_error("built-in transfer failed: " + done.error());
    return {took, progress.events.load(), peak_rss_kib(), costs, used};
  }

  pid_t server_;
  bq::connection_backend::PromptBroker broker_;
  CountingSink sink_;
  bq::connection_backend::ResolvedSshHost host_;
  bq::sftp::BuiltinSftpSessions sessions_;
  bq::sftp::TransferCancelFlags flags_;
  std::shared_ptr<bq::sftp::BuiltinSftpSession> session_;
};

// `sftp -b` with one command; the seconds it took and what it cost (with its `ssh`).
Measured openssh_sftp(const BenchSshd& sshd, std::uint16_t port, const std::string& command) {
  const fs::path batch = sshd.dir() / "batch";
  std::ofstream(batch, std::ios::trunc) << command << "\n";
  const CostMeter meter;
  ServerLoad server(sshd.pid());
  const auto t = Clock::now();
  run_checked({"sftp", "-q", "-b", batch.string(), "-F", "/dev/null", "-i", sshd.client_key().string(), "-o",
               "UserKnownHostsFile=" + sshd.known_hosts(port).string(), "-o", "StrictHostKeyChecking=yes", "-o",
               "BatchMode=yes", "-P", std::to_string(port), sshd.user() + "@127.0.0.1"});
  const double took = seconds_since(t);
  const Costs costs = meter.read();
  return {took, 0, 0, costs, server.stop()};
}

// "  412 system calls/MiB   37 wake-ups/MiB" (system calls unknown where the kernel does not count them).
std::string per_mib(const Costs& c, double mib) {
  const std::string calls = c.syscalls ? fmt::format("{:6.0f}", static_cast<double>(*c.syscalls) / mib) : "     ?";
  return fmt::format("{} system calls/MiB {:6.0f} wake-ups/MiB", calls, static_cast<double>(c.wakeups) / mib);
}

std::string cost_ratio(const Costs& ours, const Costs& theirs) {
  if (!ours.syscalls || !theirs.syscalls || *theirs.syscalls == 0) return "system calls ratio ?";
  return fmt::format("system calls ratio {:.2f} (goal <= 1.5)", static_cast<double>(*ours.syscalls) / *theirs.syscalls);
}

// The fastest of `runs`.
Measured best(const std::vector<Measured>& runs) {
  return *std::ranges::min_element(runs, {}, &Measured::seconds);
}

// Their time over ours: above 1 the built-in client is the faster.
struct Ratios {
  double download = 0, upload = 0, over = 0;
};

struct Goals {
  double download = 1.0, upload = 1.0, over = 1.0;
};

// Each transfer `repeat` times, the two clients taking turns (so a change in the machine's load falls
// on both), and the best of each reported.
Ratios compare(const std::string& label, BenchSshd& sshd, std::uint16_t port, std::uint64_t bytes, const fs::path& work,
               Goals goals, int repeat) {
  const fs::path src = work / "source.bin", got = work / "got.bin", remote = work / "remote.bin";
  write_random_file(src, bytes);
  fs::copy_file(src, remote, fs::copy_options::overwrite_existing);
  const double mib = static_cast<double>(bytes) / (1 << 20);

  // Each transfer starts with its source read through (in the page cache as far as the machine's
  // memory allows) and with the files of the one before gone, and the clients swap who goes first
  // each turn: neither finds the cache warmed or the disk busy with the other's file.
  const fs::path ours_put = work / "put-ours.bin", their_put = work / "put-theirs.bin";
  // One transfer of `source` to `copy`; the built-in client's copy is checked byte for byte.
  const auto turn = [&](const fs::path& source, const fs::path& copy, bool checked, auto&& transfer) {
    read_through(source);
    const Measured m = transfer();
    if (checked && !same_content(source, copy))
      throw std::runtime_error(fmt::format("the built-in copy {} is not byte-exact", copy.filename().string()));
    fs::remove(copy);
    return m;
  };
  const auto ours_get_turn = [&](BuiltinClient& builtin) {
    return turn(remote, got, true, [&] { return builtin.download(remote.string(), got); });
  };
  const auto their_get_turn = [&] {
    return turn(remote, got, false, [&] { return openssh_sftp(sshd, port, fmt::format("get {} {}", remote.string(), got.string())); });
  };
  const auto ours_put_turn = [&](BuiltinClient& builtin) {
    return turn(src, ours_put, true, [&] { return builtin.upload(src, ours_put.string()); });
  };
  const auto their_put_turn = [&] {
    return turn(src, their_put, false,
                [&] { return openssh_sftp(sshd, port, fmt::format("put {} {}", src.string(), their_put.string())); });
  };
  // Over a file that is there: each turn finds an old file of the same size (other bytes) in place.
  const fs::path ours_over = work / "over-ours.bin", their_over = work / "over-theirs.bin";
  const auto over_turn = [&](const fs::path& target, bool checked, auto&& transfer) {
    fs::copy_file(remote, target, fs::copy_options::overwrite_existing);
    return turn(src, target, checked, transfer);
  };
  const auto ours_over_turn = [&](BuiltinClient& builtin) {
    return over_turn(ours_over, true, [&] { return builtin.upload(src, ours_over.string()); });
  };
  const auto their_over_turn = [&] {
    return over_turn(their_over, false,
                     [&] { return openssh_sftp(sshd, port, fmt::format("put {} {}", src.string(), their_over.string())); });
  };
  std::vector<Measured> ours_gets, their_gets, ours_puts, their_puts, ours_overs, their_overs;
  for (int run = 0; run < repeat; ++run) {
    BuiltinClient builtin(sshd, port);  // a fresh connection each turn: every turn opens its channels
    if (run % 2 == 0) {
      ours_gets.push_back(ours_get_turn(builtin));
      their_gets.push_back(their_get_turn());
      ours_puts.push_back(ours_put_turn(builtin));
      their_puts.push_back(their_put_turn());
      ours_overs.push_back(ours_over_turn(builtin));
      their_overs.push_back(their_over_turn());
    } else {
      their_gets.push_back(their_get_turn());
      ours_gets.push_back(ours_get_turn(builtin));
      their_puts.push_back(their_put_turn());
      ours_puts.push_back(ours_put_turn(builtin));
      their_overs.push_back(their_over_turn());
      ours_overs.push_back(ours_over_turn(builtin));
    }
  }
  for (const char* name : {"remote.bin", "source.bin"}) fs::remove(work / name);

  fmt::print("{}: {:.0f} MiB{}\n", label, mib, repeat > 1 ? fmt::format(", best of {} turns each", repeat) : "");
  const auto line = [&](const char* what, const char* theirs, const Measured& o, const Measured& t, double goal) {
    fmt::print("  {:9} built-in {:7.1f} MB/s   {} {:7.1f} MB/s   ratio {:.2f}  (goal >= {:.1f})\n", what,
               bytes / o.seconds / 1e6, theirs, bytes / t.seconds / 1e6, t.seconds / o.seconds, goal);
    fmt::print("            built-in {}   {} {}   {}\n", per_mib(o.costs, mib), theirs, per_mib(t.costs, mib),
               cost_ratio(o.costs, t.costs));
    const double gib = mib / 1024;
    fmt::print("            server: busiest process {:3.0f}% of a core, {:4.2f} CPU s/GiB   {}: {:3.0f}%, {:4.2f} CPU s/GiB\n",
               100 * o.server.busiest_share, o.server.cpu_seconds / gib, theirs, 100 * t.server.busiest_share,
               t.server.cpu_seconds / gib);
    return t.seconds / o.seconds;
  };
  Ratios ratios;
  ratios.download = line("download", "sftp get", best(ours_gets), best(their_gets), goals.download);
  ratios.upload = line("upload", "sftp put", best(ours_puts), best(their_puts), goals.upload);
  ratios.over = line("over file", "sftp put", best(ours_overs), best(their_overs), goals.over);
  return ratios;
}

// "download 1.31 (goal >= 1.2, met)"
std::string against(const char* what, double ratio, double goal) {
  return fmt::format("{} {:.2f} (goal >= {:.1f}, {})", what, ratio, goal, ratio >= goal ? "met" : "NOT met");
}

void sparse_run(BenchSshd& sshd, std::uint64_t gib, const fs::path& work) {
  const std::uint64_t bytes = gib << 30;
  const fs::path sparse = work / "sparse.bin";
  make_sparse_file(sparse, bytes);
  BuiltinClient builtin(sshd, sshd.port());
  const auto down = builtin.download(sparse.string(), work / "down.bin");
  fs::remove(work / "down.bin");
  const auto up = builtin.upload(sparse, (work / "up.bin").string());
  fs::remove(work / "up.bin");
  fs::remove(sparse);
  fmt::print("progress and memory: a {} GiB sparse file\n", gib);
  fmt::print("  download  {:7.1f} MB/s   {:5.1f} progress events/s (goal <= ~10)   peak RSS {} MiB\n",
             bytes / down.seconds / 1e6, down.events / down.seconds, down.peak_rss_kib / 1024);
  fmt::print("  upload    {:7.1f} MB/s   {:5.1f} progress events/s (goal <= ~10)   peak RSS {} MiB\n",
             bytes / up.seconds / 1e6, up.events / up.seconds, up.peak_rss_kib / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t size_mib = 1024, sparse_gib = 10, rtt_ms = 50;
  int repeat = 3;
  bool loaded = true;
  std::string cipher = "aes256-gcm@openssh.com";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--size-mib") size_mib = std::stoull(value);
    else if (key == "--sparse-gib") sparse_gib = std::stoull(value);
    else if (key == "--rtt-ms") rtt_ms = std::stoull(value);
    else if (key == "--cipher") cipher = value;
    else if (key == "--repeat") repeat = std::max(1, std::stoi(value));
    else if (key == "--loaded") loaded = value != "0";
  }
  ::signal(SIGPIPE, SIG_IGN);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each result as it is measured
  try {
    BenchSshd sshd(cipher);
    fmt::print("sftp benchmark: one sshd allowing only {}; no network namespaces here: loopback, and a "
               "userspace delay line on loopback\n", cipher);
    const fs::path work = sshd.work_dir();
    constexpr Goals quiet_goals{1.0, 1.0, 1.0}, loaded_goals{1.0, 1.0, 1.0}, line_goals{2.0, 2.0, 1.0};
    const Ratios quiet = compare("loopback", sshd, sshd.port(), size_mib << 20, work, quiet_goals, repeat);
    std::optional<Ratios> busy;
    if (loaded) {
      const CpuLoad load;
      busy = compare(fmt::format("loopback, a busy loop at the lowest priority on each of {} cores", load.loops()), sshd,
                     sshd.port(), size_mib << 20, work, loaded_goals, repeat);
    }
    std::optional<Ratios> delayed;
    if (rtt_ms > 0) {
      const auto one_way = std::chrono::milliseconds(rtt_ms / 2);
      fmt::print("delay line: {} ms round trip; raw TCP through it {:.1f} MB/s (the ceiling)\n", rtt_ms,
                 raw_tcp_through(one_way, size_mib << 20) / 1e6);
      DelayLine line(sshd.port(), one_way);
      delayed = compare(fmt::format("{} ms round trip", rtt_ms), sshd, line.port(), size_mib << 20, work, line_goals, repeat);
    }
    if (sparse_gib > 0) sparse_run(sshd, sparse_gib, work);
    fmt::print("ratios against sftp -b, best of {} each:\n", repeat);
    fmt::print("  quiet     {}   {}   {}\n", against("download", quiet.download, quiet_goals.download),
               against("upload", quiet.upload, quiet_goals.upload), against("over a file", quiet.over, quiet_goals.over));
    if (busy)
      fmt::print("  loaded    {}   {}   {}\n", against("download", busy->download, loaded_goals.download),
                 against("upload", busy->upload, loaded_goals.upload), against("over a file", busy->over, loaded_goals.over));
    if (delayed)
      fmt::print("  {} ms    {}   {}   {}\n", rtt_ms, against("download", delayed->download, line_goals.download),
                 against("upload", delayed->upload, line_goals.upload), against("over a file", delayed->over, line_goals.over));
  } catch (const std::exception& e) {
    fmt::print(stderr, "bench_sftp: {}\n", e.what());
    return 1;
  }
  return 0;
}
