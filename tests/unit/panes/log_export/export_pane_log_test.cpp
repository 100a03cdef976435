#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "panes/log_export/export_pane_log.hpp"
#include "support/rerun_test.hpp"
#include "support/test_env.hpp"
#include "unit/panes/log_export/render_support.hpp"

namespace bq::panes {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(BQ_SOURCE_DIR) / "tests/unit/panes/log_export/fixtures";

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const fs::path& path, std::string_view content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A shell session recorded from a real terminal: a prompt with a window title and colours, coloured
// file listing, a progress bar redrawn with CR, wide characters, cursor moves and erases, tabs, line
// editing with backspaces, bright colours and backgrounds, 256-colour codes, HTML's reserved
// characters and a hyperlink.
TEST(ExportPaneLog, GoldenFiles) {
  test::TempDir out;
  const auto log = kFixtures / "session.log";
  struct Case { const char* format; const char* golden; };
  const Case cases[] = {{"log", "session.txt"}, {"txt", "session.txt"}, {"html", "session.html"}, {"raw", "session.log"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const auto target = out.path() / (std::string("export.") + c.format);
    auto ok = export_pane_log(log, target, c.format);
    ASSERT_TRUE(ok.has_value()) << ok.error();
    EXPECT_EQ(slurp(target), slurp(kFixtures / c.golden));
  }
  EXPECT_EQ(names_in(out.path()), (std::vector<std::string>{"export.html", "export.log", "export.raw", "export.txt"}));
}

TEST(ExportPaneLog, FormatWords) {
  test::TempDir dir;
  const auto log = dir.path() / "pane.log";
  spit(log, "\x1b[31m<x>\x1b[0m\r\n");
  struct Case { const char* format; std::string expected; };
  const Case cases[] = {
      {"HTML", render_support::html_page("<span style=\"color:#cd3131;\">&lt;x&gt;</span>\r\n")},
      {"Html", render_support::html_page("<span style=\"color:#cd3131;\">&lt;x&gt;</span>\r\n")},
      {"RAW", "\x1b[31m<x>\x1b[0m\r\n"},
      {"txt", "<x>\n"},
      {"log", "<x>\n"},
      {"htm", "<x>\n"},
      {"", "<x>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const auto target = dir.path() / "out";
    ASSERT_TRUE(export_pane_log(log, target, c.format).has_value());
    EXPECT_EQ(slurp(target), c.expected);
  }
}

// A log that stops short ends its decoded forms with a note on a line of its own; the raw form is the
// log and nothing else.
TEST(ExportPaneLog, ANoteEndsTheDecodedFormsOnALineOfItsOwn) {
  test::TempDir dir;
  const auto log = dir.path() / "pane.log";
  const std::string note = "[stops <here> & now]";
  struct Case { const char* log; const char* format; std::string expected; };
  const Case cases[] = {
      {"abc", "txt", "abc\n" + note + "\n"},
      {"abc\r\n", "txt", "abc\n" + note + "\n"},
      {"", "txt", note + "\n"},
      {"\x1b[31mab", "html", render_support::html_page("<span style=\"color:#cd3131;\">ab</span>\n"
                                                          "<span style=\"color:#f14c4c;font-weight:700;\">[stops &lt;here&gt; &amp; now]</span>\n")},
      {"ab\r\n", "html", render_support::html_page("ab\r\n<span style=\"color:#f14c4c;font-weight:700;\">[stops &lt;here&gt; &amp; now]</span>\n")},
      {"ab\r\n\x1b[1m", "raw", "ab\r\n\x1b[1m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + ": " + c.log);
    spit(log, c.log);
    const auto target = dir.path() / "out";
    ASSERT_TRUE(export_pane_log(log, target, c.format, {{UINT64_MAX, note}}).has_value());
    EXPECT_EQ(slurp(target), c.expected);
  }
}

TEST(ExportPaneLog, ReplacesATargetAndKeepsItsRights) {
  test::TempDir dir;
  const auto log = dir.path() / "pane.log";
  const auto target = dir.path() / "saved.txt";
  spit(log, "new\n");
  spit(target, "old content that is longer\n");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_TRUE(export_pane_log(log, target, "txt").has_value());
  EXPECT_EQ(slurp(target), "new\n");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"pane.log", "saved.txt"}));
}

TEST(ExportPaneLog, FailuresLeaveTheTargetAlone) {
  test::TempDir dir;
  const auto target = dir.path() / "saved.txt";
  spit(target, "keep me\n");
  for (const char* format : {"txt", "html", "raw"}) {
    SCOPED_TRACE(format);
    auto missing = export_pane_log(dir.path() / "no-such.log", target, format);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "No such file or directory");
    EXPECT_EQ(slurp(target), "keep me\n");
  }
  spit(dir.path() / "pane.log", "x");
  auto no_dir = export_pane_log(dir.path() / "pane.log", dir.path() / "gone" / "a.txt", "txt");
  ASSERT_FALSE(no_dir.has_value());
  EXPECT_EQ(no_dir.error(), "No such file or directory");
  fs::create_directory(dir.path() / "sub");
  auto onto_dir = export_pane_log(dir.path() / "pane.log", dir.path() / "sub", "txt");
  ASSERT_FALSE(onto_dir.has_value());
  EXPECT_EQ(onto_dir.error(), "Is a directory");
  // No half-written temporary file is left behind.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"pane.log", "saved.txt", "sub"}));
}

// The export is on disk when it answers: its file is synced before the rename and the rename is
// synced after, as the system calls of a real export show. The close flow deletes the pane's log right
// after a save; without both, a crash then could leave neither the log nor its export.
TEST(ExportPaneLog, IsOnDiskWhenItAnswers) {
  if (test::is_rerun()) {
    const fs::path dir = std::getenv("BQ_EXPORT_DIR");
    ASSERT_TRUE(export_pane_log(dir / "pane.log", dir / "saved.txt", "txt").has_value());
    return;
  }
  test::TempDir dir;
  spit(dir.path() / "pane.log", "hello\r\n");
  const auto trace = dir.path() / "trace";
  const test::ScopedEnv where("BQ_EXPORT_DIR", dir.path().c_str());
  const auto run = test::rerun_this_test(
      {"strace", "-f", "-qq", "-y", "-o", trace.string(), "-e", "trace=fsync,fdatasync,rename,renameat,renameat2"});
  // A machine that forbids tracing (ptrace) gives no way to look; the test binary never started then.
  if (!run.passed && run.output.find("[ RUN") == std::string::npos) GTEST_SKIP() << "strace cannot trace here: " << run.output;
  ASSERT_TRUE(run.passed) << run.output;
  EXPECT_EQ(slurp(dir.path() / "saved.txt"), "hello\n");

  std::vector<std::string> calls;
  std::istringstream lines(slurp(trace));
  for (std::string line; std::getline(lines, line);) calls.push_back(line);
  const std::string target = (dir.path() / "saved.txt").string();
  const auto first = [&](auto matches) {
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (matches(calls[i])) return i;
    }
    return calls.size();
  };
  const auto has = [](const std::string& line, const std::string& part) { return line.find(part) != std::string::npos; };
  const auto renamed = first([&](const std::string& l) { return has(l, "rename") && has(l, ", \"" + target + "\""); });
  ASSERT_LT(renamed, calls.size()) << "the export was not renamed into place:\n" << slurp(trace);
  const auto& rename = calls[renamed];
  const auto quote = rename.find('"');
  const std::string temp = rename.substr(quote + 1, rename.find('"', quote + 1) - quote - 1);
  const auto file_synced = first([&](const std::string& l) { return has(l, "sync(") && has(l, "<" + temp + ">"); });
  const auto folder_synced = first([&](const std::string& l) { return has(l, "fsync(") && has(l, "<" + dir.path().string() + ">"); });
  const std::string all = slurp(trace);
  EXPECT_LT(file_synced, renamed) << "the file was not synced before its rename:\n" << all;
  EXPECT_LT(folder_synced, calls.size()) << "the folder was not synced:\n" << all;
  EXPECT_GT(folder_synced, renamed) << "the folder was synced only before the rename:\n" << all;
}

}  // namespace
}  // namespace bq::panes
