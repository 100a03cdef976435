// How long the check before a ~/.ssh edit takes on a large tree: 2000 aliases (1000 Host lines of two) in
// 20 folders, with
// catch-all blocks, options outside any Host block and key paths, read twice (as the files are and
// as the edit would leave them) and compared. Reported beside one plain read of the same files.
//   bench_edit_check [--benchmark_min_time=0.5]
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "connection_backend/ssh_config/api.hpp"
#include "ssh_hosts/edit_resolution.hpp"

namespace {

namespace fs = std::filesystem;

struct Tree {
  fs::path home;
  std::string root;
  Tree() {
    home = fs::temp_directory_path() / fmt::format("bq-bench-edit-check-{}", ::getpid());
    fs::create_directories(home / ".ssh");
    ::setenv("HOME", home.c_str(), 1);
    root = "ServerAliveInterval 60\n";
    for (int f = 0; f < 20; ++f) root += fmt::format("Include ~/.ssh/f{}/config\n", f);
    root += "\nHost *\n  User star\n";
    for (int f = 0; f < 20; ++f) {
      fs::create_directories(home / ".ssh" / fmt::format("f{}", f));
      std::string text;
      for (int h = 0; h < 50; ++h) {
        text += fmt::format("Host h{}-{} h{}-{}.alt\n  HostName 10.{}.{}.1\n  IdentityFile ~/.ssh/f{}/id_{}\n  Port {}\n\n", f, h, f,
                            h, f, h, f, h, 2000 + h);
      }
      text += "Host *\n  ServerAliveCountMax 4\n";
      std::ofstream(home / ".ssh" / fmt::format("f{}/config", f)) << text;
    }
    std::ofstream(home / ".ssh" / "config") << root;
  }
  ~Tree() { fs::remove_all(home); }
};

const Tree& tree() {
  static const Tree t;
  return t;
}

void BM_CheckOfAReorder(benchmark::State& state) {
  const auto& t = tree();
  const bq::ssh_hosts::ProposedEdit edit{{{{t.home / ".ssh" / "config", t.root}}, {}, {}}, {}};
  for (auto _ : state) {
    auto result = bq::ssh_hosts::check_edit_resolution(edit, t.home);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_CheckOfAReorder)->Unit(benchmark::kMillisecond);

void BM_OneReadOfEveryAlias(benchmark::State& state) {
  const auto& t = tree();
  for (auto _ : state) {
    bq::connection_backend::DiskConfigSource disk;
    bq::connection_backend::ConfigTracer tracer(disk, t.home, "ann");
    for (const auto& named : tracer.aliases(t.home / ".ssh" / "config")) {
      benchmark::DoNotOptimize(tracer.trace(named.name, t.home / ".ssh" / "config"));
    }
  }
}
BENCHMARK(BM_OneReadOfEveryAlias)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
