// Throughput of the output transformer against a plain copy of the same bytes in the same reads:
// with no rules (everyone's default) and with ten rules, half of them regular expressions.
//   bench_transform [--benchmark_min_time=0.5]
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "terminal_transform/api.hpp"

namespace {

using namespace bq::terminal_transform;

// A session's worth of output: recorded sessions (a shell, progress bars, an editor, listings)
// and log-like lines in colour with addresses, hashes and paths, about 4 MiB.
const std::string& corpus() {
  // Built once, on the first call. The benchmarks fetch it before their timed loop, so building it
  // is not measured.
  static const std::string data = [] {
    std::string recorded;
    for (const char* name : {"bash_session", "progress", "editor", "ls_color"}) {
      std::ifstream in(std::filesystem::path(BQ_SOURCE_DIR) / "tests/unit/terminal_transform/fixtures" / fmt::format("{}.raw", name), std::ios::binary);
      std::ostringstream content;
      content << in.rdbuf();
      recorded += content.str();
    }
    std::string out;
    // The size is tested before each pass, so the result ends slightly above 4 MiB. Everything
    // generated derives from i, which keeps the corpus the same from run to run.
    for (int i = 0; out.size() < (4u << 20); ++i) {
      // The recordings go in at i = 0, 50, 100 and so on, which spreads them through the log
      // lines.
      if (i % 50 == 0) out += recorded;
      out += fmt::format(
          "\x1b[32m2024-01-01 12:00:{:02d}\x1b[0m [\x1b[1;33mINFO\x1b[0m] worker-{} fetched /home/user/projects/brisquel/src/file_{}.cpp "
          "from 10.0.{}.{} in {} ms, commit 4f1c2a9e8b7d6c5a4f3e2d1c0b9a8f7e6d5c4b3a\r\n",
          i % 60, i % 8, i, i % 256, (i * 7) % 256, i % 1000);
      // At i = 50 this draws 8 marks (50 % 21) and 50%. It ends without a line break, so the next
      // output continues on the same line.
      if (i % 10 == 0) out += fmt::format("\rDownloading layer {} [{:<20}] {:3d}%\x1b[K", i, std::string(static_cast<std::size_t>(i % 21), '#'), i % 101);
    }
    return out;
  }();
  return data;
}

// The third field is true for the five regular expressions. In the generated lines only the path,
// address, hash and Downloading rules find matches; the other six cost a search there without a
// replacement.
std::vector<ReplaceRuleText> ten_rules() {
  return {
      {"password=", "password=***", false, true},
      {"ghp_[A-Za-z0-9]{36}", "ghp_***", true, true},
      {"/home/user/projects/brisquel", "~b", false, true},
      {"\\b(?:\\d{1,3}\\.){3}\\d{1,3}\\b", "x.x.x.x", true, true},
      {"ERROR", "E", false, true},
      {"(?i)warning", "WARN", true, true},
      {"localhost", "lh", false, true},
      {"[0-9a-f]{40}", "<sha>", true, true},
      {"Downloading", "DL", false, true},
      {"user@([a-z]+)", "me@$1", true, true},
  };
}

// The baseline makes one new string per read. The string constructor cuts the last read at the end
// of the data, so no byte is counted twice or missed.
void plain_copy(benchmark::State& state) {
  const std::string& data = corpus();
  const auto read = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    for (std::size_t at = 0; at < data.size(); at += read) {
      std::string out(data, at, read);
      benchmark::DoNotOptimize(out.data());
    }
  }
  // Yields the bytes_per_second counter that RatioReporter collects. Here and in transform it
  // counts input bytes, so replacements that shorten the output do not change the rate.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void transform(benchmark::State& state, bool with_rules) {
  const std::string& data = corpus();
  const auto read = static_cast<std::size_t>(state.range(0));
  auto settings = std::make_shared<TransformSettingsCell>();
  // Without rules nothing is published, and the transformer runs on the cell as it was
  // constructed.
  if (with_rules) settings->publish(make_transform_settings(ten_rules(), true));
  auto size = std::make_shared<PaneSizeCell>(PaneSize{120, 40});
  for (auto _ : state) {
    // A new transformer for each pass keeps state left by the end of the corpus out of the next
    // pass; its construction is part of the measured time.
    OutputTransformer transformer(settings, size);
    for (std::size_t at = 0; at < data.size(); at += read) {
      auto out = transformer.feed(std::string_view(data).substr(at, read));
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

// Keeps each run's throughput so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  // The base class still prints the usual table. Rates are stored by full name, such as
  // plain_copy/128, and a later run of the same name replaces the earlier one.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs)
      if (run.counters.count("bytes_per_second") != 0) rates_[run.benchmark_name()] = run.counters.at("bytes_per_second");
  }
  void print_ratios(const std::vector<int>& reads) const {
    fmt::print("\nOutput transformer against a plain copy of the same bytes (corpus {:.1f} MiB):\n", corpus().size() / 1048576.0);
    for (const int read : reads) {
      // These names must match the ones registered in main, with the read size that Arg appends
      // after a slash.
      const double copy = rate(fmt::format("plain_copy/{}", read));
      const double none = rate(fmt::format("transform_no_rules/{}", read));
      const double ten = rate(fmt::format("transform_10_rules/{}", read));
      // A rate of 0 means that benchmark did not run, for example because of --benchmark_filter;
      // the row is left out, which also avoids a division by zero.
      if (copy <= 0 || none <= 0 || ten <= 0) continue;
      // Both rates cover the same bytes, so their quotient is a ratio of times: a copy at 8000
      // MB/s against 400 MB/s prints 20.0x.
      fmt::print("  reads of {:5} bytes: copy {:8.0f} MB/s | no rules {:7.1f} MB/s, {:5.1f}x the copy's time | 10 rules {:7.1f} MB/s, {:5.1f}x the copy's time\n",
                 read, copy / 1e6, none / 1e6, copy / none, ten / 1e6, copy / ten);
    }
  }

private:
  double rate(const std::string& name) const {
    const auto it = rates_.find(name);
    return it == rates_.end() ? 0 : it->second;
  }
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<int> reads = {128, 4096, 65536};
  for (const int read : reads) {
    benchmark::RegisterBenchmark("plain_copy", plain_copy)->Arg(read)->Unit(benchmark::kMillisecond);
    // The lambdas fix with_rules, since a benchmark function is handed only the state.
    benchmark::RegisterBenchmark("transform_no_rules", [](benchmark::State& s) { transform(s, false); })->Arg(read)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("transform_10_rules", [](benchmark::State& s) { transform(s, true); })->Arg(read)->Unit(benchmark::kMillisecond);
  }
  // Initialize takes the benchmark flags it knows out of argv, so whatever remains for the next
  // check is a mistyped or foreign argument.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The ratios can be printed only after the run, when the reporter holds the rates of all three
  // variants.
  reporter.print_ratios(reads);
  benchmark::Shutdown();
  return 0;
}
