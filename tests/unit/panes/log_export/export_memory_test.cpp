// Export streams the log: a log of gigabytes exports in a small, fixed amount of memory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "panes/log_export/export_pane_log.hpp"
#include "panes/log_export/log_renderer.hpp"
#include "support/test_env.hpp"
#include "unit/panes/log_export/render_support.hpp"

namespace bq::panes {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kTwoGiB = std::uint64_t{2} << 30;
constexpr long kPeakLimitKiB = 100 * 1024;

// One stretch of busy terminal output: prompts with titles and colours, build lines, a progress bar
// redrawn with CR, wide characters, cursor moves, erases and tabs. It leaves no state behind (it ends
// with a line feed and a colour reset), so the log's text is this block's text repeated.
std::string busy_block() {
  std::string lines;
  lines += "\x1b]0;user@web01: ~/src\x07\x1b[01;32muser@web01\x1b[00m:\x1b[01;34m~/src\x1b[00m$ make -j8\r\n";
  for (int i = 0; i < 20; ++i) {
    lines += "[ 42%] \x1b[32mBuilding CXX object src/panes/CMakeFiles/core.dir/pane_registry.cpp.o\x1b[0m\r\n";
  }
  for (int p = 0; p <= 100; p += 10) lines += "\rDownloading [" + std::string(static_cast<std::size_t>(p / 5), '#') + "] " + std::to_string(p) + "%";
  lines += "\r\n\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\xad\xe3\x82\xb0 \xe2\x80\x94 \xe2\x9c\x93 caf\xc3\xa9\r\n";
  lines += "abcdef\x1b[3D\x1b[KXYZ\r\ncol1\x1b[40Gcol40\r\na\tbb\tccc\r\nWorking...\r\x1b[2KDone\r\n";
  lines += "\x1b[1;31merror:\x1b[0m file not found \x1b[97;41m FAIL \x1b[0m <&>\r\n";
  std::string block;
  while (block.size() < 64 * 1024) block += lines;
  return block;
}

std::string text_of(std::string_view log) { return render_support::render<TextRenderer>(log); }

// An export running in a child process, which measures its own peak resident memory from the fork.
struct ExportChild {
  pid_t pid = -1;
  int peak_fd = -1;  // the child writes its peak here
};

ExportChild start_export(const fs::path& log, const fs::path& target, const char* format,
                         const std::vector<LogWidth>& widths = {}) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    // Start the high-water mark afresh, at what the child shares with its parent now.
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", f);
      std::fclose(f);
    }
    const bool ok = export_pane_log(log, target, format, {}, widths).has_value();
    long peak = -1;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmHWM:", 0) == 0) peak = std::stol(line.substr(6));
    }
    if (!ok) peak = -2;
    (void)!::write(pipe_fds[1], &peak, sizeof peak);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  if (pid < 0) {
    ::close(pipe_fds[0]);
    return {};
  }
  return {pid, pipe_fds[0]};
}

// The child's peak resident memory in KiB, once it has finished; negative when it failed.
long peak_kib(const ExportChild& child) {
  if (child.pid < 0) return -1;
  long peak = -1;
  if (::read(child.peak_fd, &peak, sizeof peak) != static_cast<ssize_t>(sizeof peak)) peak = -1;
  ::close(child.peak_fd);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  return peak;
}

long export_peak_kib(const fs::path& log, const fs::path& target, const char* format) {
  return peak_kib(start_export(log, target, format));
}

void write_log(const fs::path& path, const std::string& head, const std::string& block, std::uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  out << head;
  for (std::uint64_t written = head.size(); written < size; written += block.size()) out << block;
}

TEST(ExportPaneLogMemory, TwoGigabyteLogExportsToTextInBoundedMemory) {
  test::TempDir dir;
  const std::string block = busy_block();
  const auto log = dir.path() / "pane.log";
  const auto target = dir.path() / "pane.txt";
  write_log(log, "", block, kTwoGiB);
  ASSERT_GE(fs::file_size(log), kTwoGiB);
  const std::uint64_t blocks = fs::file_size(log) / block.size();

  const auto start = std::chrono::steady_clock::now();
  const long peak = export_peak_kib(log, target, "txt");
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  RecordProperty("peak_kib", std::to_string(peak));
  RecordProperty("export_ms", std::to_string(took.count()));
  fs::remove(log);
  ASSERT_GT(peak, 0) << "the export failed in the child";
  EXPECT_LT(peak, kPeakLimitKiB) << "peak resident memory " << peak << " KiB";

  // The whole output is the block's text, once per block.
  const std::string expected = text_of(block);
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(fs::file_size(target), expected.size() * blocks);
  std::ifstream in(target, std::ios::binary);
  std::string got(expected.size(), '\0');
  for (std::uint64_t i = 0; i < blocks; ++i) {
    in.read(got.data(), static_cast<std::streamsize>(got.size()));
    ASSERT_EQ(std::memcmp(got.data(), expected.data(), got.size()), 0) << "block " << i;
  }
  fs::remove(target);
}

TEST(ExportPaneLogMemory, HostileLogStaysBounded) {
  // One endless line: huge cursor moves and inserts, wide padding, command introducers that never end,
  // over-long parameter texts, a colour change before every character (each a span of its own in
  // HTML), and floods of combining marks; and on the screen of a known width, moves, scrolls,
  // inserted and deleted lines and regions with huge counts. Neither form may hold it whole, whether
  // the log knows no width, a huge one, or one that keeps changing.
  test::TempDir dir;
  std::string block;
  while (block.size() < 64 * 1024) {
    // Scrolls and line edits with huge counts first: they leave the screen blank for what follows.
    block += "\x1b[65535;65535H\x1b[99999L\x1b[99999M\x1b[99999S\x1b[99999T\x1b[1;99999r\x1b[99999X\x1b[99999P";
    block += "\x1b[?1049h\x1b[99999B\x1b[99999@w\x1b[2J\x1b[?1049l\x1b[H\x1b[2J\x1b[99999A\r\n\x1bM\x1b[r";
    block += "\x1b[18446744073709551615C#\x1b]0;no end\x1b[" + std::string(1500, '7') + "\t\xe6\x97\xa5";
    // Inserts that would push the line out without end, in insert mode too.
    block += "ab\x1b[G\x1b[18446744073709551615@\x1b[4hzz\x1b[999999@\x1b[4l";
    for (int i = 0; i < 64; ++i) block += "\x1b[1;31;41mx\x1b[0;97;102my";
    // A character under a flood of combining marks, then wide ones and more marks.
    block += "e";
    for (int i = 0; i < 256; ++i) block += "\xcc\x81";
    for (int i = 0; i < 64; ++i) block += "\xe6\x97\xa5\xcc\x81\xcc\x82";
  }
  const auto log = dir.path() / "hostile.log";
  write_log(log, "", block, std::uint64_t{256} << 20);
  std::vector<LogWidth> changing;
  for (std::uint64_t at = 0; at < (std::uint64_t{256} << 20); at += 1 << 20) {
    changing.push_back({at, static_cast<std::uint16_t>(at % (2 << 20) == 0 ? 65535 : 3)});
  }
  const std::vector<std::vector<LogWidth>> width_sets = {{}, {{0, 65535}}, changing};
  // The exports run side by side, each in a process of its own that measures only itself.
  struct Run {
    std::string name;
    fs::path target;
    ExportChild child;
  };
  std::vector<Run> runs;
  for (const char* format : {"txt", "html"}) {
    for (const auto& widths : width_sets) {
      const auto name = fmt::format("{}, {} widths", format, widths.size());
      const auto target = dir.path() / fmt::format("out-{}", runs.size());
      runs.push_back({name, target, start_export(log, target, format, widths)});
    }
  }
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    const long peak = peak_kib(run.child);
    EXPECT_GT(peak, 0) << "the export failed in the child";
    EXPECT_LT(peak, kPeakLimitKiB) << "peak resident memory " << peak << " KiB";
    EXPECT_GT(fs::exists(run.target) ? fs::file_size(run.target) : 0u, 0u);
  }
}

}  // namespace
}  // namespace bq::panes
