// Time to export a large pane log to text and to HTML, with the terminal's width known (the screen the
// log is drawn on) and without it (logs from before widths were kept), against a raw copy of the same
// log as the reference measured in the same run.
//   bench_log_export [MEGABYTES=200] [RUNS=3]
// The log is written to TMPDIR: busy shell output of recorded sessions (readline, completion lists,
// a change of width), build lines in colour, progress bars redrawn with CR, wide characters, cursor
// moves and erases, titles.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "panes/log_export/export_pane_log.hpp"

namespace {

namespace fs = std::filesystem;
using bq::panes::LogWidth;

std::string fixture(const char* name) {
  std::ifstream in(fs::path(BQ_SOURCE_DIR) / "tests/unit/panes/log_export/fixtures" / name, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// About 1 MiB of output that leaves no state behind it.
std::string block() {
  std::string recorded;
  for (const char* name : {"wide_readline.raw", "wide_wrap.raw", "zsh_completion.raw", "fish_completion.raw", "session.log"}) {
    recorded += fixture(name);
  }
  std::string out;
  for (int i = 0; out.size() < (1u << 20); ++i) {
    if (i % 200 == 0) out += "\x1b[0m\r\n" + recorded + "\x1b[0m\r\n";
    out += fmt::format("\x1b]0;user@web01: ~/src\x07\x1b[01;32muser@web01\x1b[00m:\x1b[01;34m~/src\x1b[00m$ make -j8\r\n");
    out += fmt::format("[{:3d}%] \x1b[32mBuilding CXX object src/panes/CMakeFiles/core.dir/pane_{}.cpp.o\x1b[0m\r\n", i % 101, i);
    if (i % 10 == 0) {
      for (int p = 0; p <= 100; p += 20) out += fmt::format("\rDownloading [{:<20}] {:3d}%\x1b[K", std::string(static_cast<std::size_t>(p / 5), '#'), p);
      out += "\r\n\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\xad\xe3\x82\xb0 caf\xc3\xa9\r\n";
      out += "abcdef\x1b[3D\x1b[KXYZ\r\ncol1\x1b[40Gcol40\r\na\tbb\tccc\r\n";
    }
  }
  return out;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The fastest of `runs` exports, in seconds; -1 when one fails.
double best_of(int runs, const fs::path& log, const fs::path& out, const char* format, const std::vector<LogWidth>& widths) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (auto ok = bq::panes::export_pane_log(log, out, format, {}, widths); !ok) {
      std::fprintf(stderr, "export failed: %s\n", ok.error().c_str());
      return -1;
    }
    best = std::min(best, seconds_since(start));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const char* tmp = std::getenv("TMPDIR");
  const fs::path dir = fs::path(tmp ? tmp : "/tmp") / fmt::format("bench_log_export.{}", ::getpid());
  fs::create_directories(dir);
  const fs::path log = dir / "pane.log";
  const fs::path out = dir / "out";
  const std::string chunk = block();
  {
    std::ofstream f(log, std::ios::binary);
    for (std::uint64_t written = 0; written < (megabytes << 20); written += chunk.size()) f << chunk;
  }
  const double mib = static_cast<double>(fs::file_size(log)) / (1 << 20);
  // The pane at 80 columns, widened to 132 a third of the way in, narrowed to 100 two thirds in.
  const auto size = fs::file_size(log);
  const std::vector<LogWidth> widths = {{0, 80}, {size / 3, 132}, {size / 3 * 2, 100}};

  const double raw = best_of(runs, log, out, "raw", {});
  fmt::print("log: {:.0f} MiB; raw copy {:.3f} s (the reference)\n", mib, raw);
  for (const char* format : {"txt", "html"}) {
    for (const bool known : {true, false}) {
      const double t = best_of(runs, log, out, format, known ? widths : std::vector<LogWidth>{});
      fmt::print("{:<4} {:<14} {:7.3f} s  {:7.1f} MiB/s  {:6.1f}x raw  output {:.0f} MiB\n", format,
                 known ? "width known" : "no width", t, mib / t, t / raw,
                 static_cast<double>(fs::file_size(out)) / (1 << 20));
    }
  }
  fs::remove_all(dir);
  return 0;
}
