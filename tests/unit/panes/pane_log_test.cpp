/*
 * Exercises the pane log on real files in temporary directories: how it is opened, when buffered
 * bytes reach the disk, and which terminal widths are remembered for which byte offsets. Appended
 * bytes may wait in memory until a flush, a full buffer or the closing of the log, so the tests
 * flush or close before they compare contents. Widths outlive the object and are read back by the
 * next open that appends.
 */
#include "panes/pane_log.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "support/test_env.hpp"

namespace bq::panes {
namespace {

std::string contents(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(PaneLog, NameAndPlace) {
  EXPECT_EQ(pane_log_file_name(7), "brisquel-pane-7.log");
  EXPECT_EQ(pane_log_file_name(200), "brisquel-pane-200.log");
  auto path = pane_log_path(7);
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(path->parent_path(), std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")));
}

// The file starts as 0644 and must end as 0600, so opening tightens an existing file as well as a
// new one.
TEST(PaneLog, CreatedPrivateTruncatedOrAppended) {
  test::TempDir dir;
  const auto p = dir.path() / "pane.log";
  std::ofstream(p) << "before ";
  ::chmod(p.c_str(), 0644);
  {
    auto log = PaneLog::open(p, PaneLog::Open::Append);
    ASSERT_TRUE(log.has_value()) << log.error();
    (*log)->append("after");
  }  // closing flushes
  EXPECT_EQ(contents(p), "before after");
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto again = PaneLog::open(p, PaneLog::Open::Truncate);
  ASSERT_TRUE(again.has_value());
  // Truncation happens on opening, before anything is appended.
  EXPECT_EQ(contents(p), "");
  const auto fresh = dir.path() / "new.log";
  ASSERT_TRUE(PaneLog::open(fresh, PaneLog::Open::Append).has_value());
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The link is opened with Truncate because following it would empty the target, which the contents
// check would show. The FIFO has no reader, so a plain blocking open for writing would hang the
// test instead of failing.
TEST(PaneLog, RefusesLinksAndNonFiles) {
  test::TempDir dir;
  const auto target = dir.path() / "target";
  std::ofstream(target) << "precious";
  std::filesystem::create_symlink(target, dir.path() / "link.log");
  EXPECT_FALSE(PaneLog::open(dir.path() / "link.log", PaneLog::Open::Truncate).has_value());
  EXPECT_EQ(contents(target), "precious");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.log").c_str(), 0600), 0);
  EXPECT_FALSE(PaneLog::open(dir.path() / "fifo.log", PaneLog::Open::Append).has_value());
  EXPECT_FALSE(PaneLog::open(dir.path(), PaneLog::Open::Append).has_value());
}

TEST(PaneLog, BuffersUntilFlushedOrFull) {
  test::TempDir dir;
  const auto p = dir.path() / "pane.log";
  auto log = *PaneLog::open(p, PaneLog::Open::Truncate);
  log->append("small");
  EXPECT_EQ(std::filesystem::file_size(p), 0u) << "a small append should wait in the buffer";
  log->flush();
  EXPECT_EQ(contents(p), "small");
  std::string expected = "small";
  // The chunks differ in length and letter, so a lost, repeated or swapped one changes the
  // contents; together they come to 104950 bytes.
  for (int i = 0; i < 100; ++i) {
    const std::string chunk(1000 + i, static_cast<char>('a' + i % 26));
    log->append(chunk);
    expected += chunk;
  }
  EXPECT_GE(std::filesystem::file_size(p), PaneLog::kBufferSize / 2) << "a full buffer goes out by itself";
  // This is larger than the whole buffer, and must still land after the bytes that are waiting
  // there.
  const std::string big(3 * PaneLog::kBufferSize, 'z');
  log->append(big);
  expected += big;
  log->flush();
  EXPECT_EQ(contents(p), expected);
}

// A width is stored with the offset of the first byte it applies to, counting bytes still in the
// buffer. Here 80 starts at 0, 100 at 3 and 120 at 6. Cutting the file to 3 bytes drops the entry
// at 6 but keeps the one at 3, exactly the file's end.
TEST(PaneLog, WidthsAreKeptForTheRunThatAppends) {
  test::TempDir dir;
  const auto p = dir.path() / "pane.log";
  {
    auto log = *PaneLog::open(p, PaneLog::Open::Truncate);
    log->note_columns(80);
    log->append("abc");
    log->flush();
    log->note_columns(100);
    log->append("xyz");
    log->note_columns(120);
  }
  // The run ended before its last bytes reached the file (a crash loses what was buffered).
  std::filesystem::resize_file(p, 3);
  {
    auto log = *PaneLog::open(p, PaneLog::Open::Append);
    EXPECT_EQ(log->widths(), (std::vector<LogWidth>{{0, 80}, {3, 100}})) << "no width past the file's end";
    // No byte was written at width 100, so 90 at the same offset 3 replaces it. Four more bytes
    // then put 70 at offset 7.
    log->note_columns(90);
    log->append("more");
    log->note_columns(70);
    EXPECT_EQ(log->widths(), (std::vector<LogWidth>{{0, 80}, {3, 90}, {7, 70}}));
  }
  auto log = *PaneLog::open(p, PaneLog::Open::Append);
  EXPECT_EQ(log->widths(), (std::vector<LogWidth>{{0, 80}, {3, 90}, {7, 70}})) << "the later run's widths hold";
  auto fresh = *PaneLog::open(p, PaneLog::Open::Truncate);
  EXPECT_TRUE(fresh->widths().empty());
  auto after = *PaneLog::open(p, PaneLog::Open::Append);
  EXPECT_TRUE(after->widths().empty()) << "truncating forgets the widths kept beside the log";
}

// A file that does not exist is reported as zeros, not as an error.
TEST(PaneLog, InspectReportsSizeAndTimeOrZero) {
  test::TempDir dir;
  const auto p = dir.path() / "pane.log";
  EXPECT_EQ(inspect_log_file(p).size, 0u);
  EXPECT_EQ(inspect_log_file(p).modified_ms, 0u);
  std::ofstream(p) << "12345";
  const auto info = inspect_log_file(p);
  EXPECT_EQ(info.size, 5u);
  const auto now_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  EXPECT_LE(info.modified_ms, now_ms + 1000);
  // The minute of slack is added to the file's time rather than taken from the current one, which
  // keeps the unsigned arithmetic from going below zero.
  EXPECT_GE(info.modified_ms + 60'000, now_ms);
}

}  // namespace
}  // namespace bq::panes
