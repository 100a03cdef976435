// Directory listings of the file panes beside the tools a user would run instead, in one run:
//   local route  vs  GNU `ls -la` on the same directory of 10,000 entries (target: under 50 ms)
//   SSH command route, first and second listing (the second reuses the open master connection)
//     vs  `ssh <host> ls -la` on the same directory, when a host alias is given
//   bench_filer_list [--host ALIAS --remote-dir DIR]
// The host's directory must exist; make it with the same 10,000 entries to compare like with like.
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "filer/list_dir.hpp"
#include "filer/local_list_dir.hpp"
#include "platform/spawn.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kEntries = 10000;
constexpr int kRounds = 5;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The best of a few rounds: the figure least disturbed by other work on the machine.
template <class F>
double best_ms(F&& run) {
  double best = 1e18;
  for (int i = 0; i < kRounds; ++i) {
    const auto t = Clock::now();
    run();
    best = std::min(best, ms_since(t));
  }
  return best;
}

fs::path make_tree() {
  const auto dir = fs::temp_directory_path() / fmt::format("bq-bench-list-{}", ::getpid());
  fs::create_directories(dir);
  for (int i = 0; i < kEntries; ++i) {
    if (i % 10 == 0) fs::create_directory(dir / fmt::format("folder {:05}", i));
    else std::ofstream(dir / fmt::format("file-{:05}.txt", i)) << i;
  }
  return dir;
}

}  // namespace

int main(int argc, char** argv) {
  std::string host, remote_dir = "/tmp";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--host") == 0) host = argv[i + 1];
    if (std::strcmp(argv[i], "--remote-dir") == 0) remote_dir = argv[i + 1];
  }
  const auto dir = make_tree();
  std::size_t count = 0;
  const double ours = best_ms([&] {
    auto l = bq::filer::local_list_dir_impl(dir.string());
    count = l ? l->entries.size() : 0;
  });
  const double gnu = best_ms([&] { (void)bq::platform::run_capture({"ls", "-la", "--", dir.string()}); });
  fmt::print("local route: {} entries in {:.1f} ms; GNU ls -la {:.1f} ms; ratio {:.2f} (target: under 50 ms)\n", count, ours,
             gnu, ours / gnu);

  if (!host.empty()) {
    auto t = Clock::now();
    auto first = bq::filer::ssh_list_dir_impl(host, remote_dir);
    const double first_ms = ms_since(t);
    t = Clock::now();
    auto second = bq::filer::ssh_list_dir_impl(host, remote_dir);
    const double second_ms = ms_since(t);
    const double plain = best_ms([&] { (void)bq::platform::run_capture({"ssh", "--", host, "ls", "-la", "--", remote_dir}); });
    fmt::print("ssh route: {} entries, first listing {:.1f} ms, second {:.1f} ms; ssh ls -la {:.1f} ms; second/ssh {:.2f}\n",
               first ? first->entries.size() : 0, first_ms, second_ms, plain, second_ms / plain);
    if (!first) fmt::print("  first listing failed: {}\n", first.error());
    if (!second) fmt::print("  second listing failed: {}\n", second.error());
  }
  fs::remove_all(dir);
  return 0;
}
