/*
 * Checks how names for saved logs are built from a name and a time, how a format is read from a
 * path's extension, and how a name is claimed in a directory. The claims use the one fixed local
 * time of sample_time, so the expected stamps can be written out. A claim leaves an empty file
 * behind, which changes what the next claim of that name gets; the tests that claim therefore
 * start from a fresh TempDir.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "panes/log_export/save_names.hpp"
#include "support/test_env.hpp"

namespace bq::panes {
namespace {

namespace fs = std::filesystem;

// 2026-03-05 09:07:02 in local time.
Clock::time_point sample_time() {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = 9;
  tm.tm_min = 7;
  tm.tm_sec = 2;
  // A negative value makes mktime work out whether daylight saving applies, so the hour stays 9 in
  // local time.
  tm.tm_isdst = -1;
  return Clock::from_time_t(std::mktime(&tm));
}

void touch(const fs::path& path) { std::ofstream(path) << "taken"; }

TEST(SaveNames, TimeStampsAndDefaultName) {
  EXPECT_EQ(local_time_stamp(sample_time(), true), "2026-03-05-09-07-02");
  EXPECT_EQ(local_time_stamp(sample_time(), false), "20260305090702");
  EXPECT_EQ(default_log_file_name("web01", sample_time()), "output-web01-2026-03-05-09-07-02.log");
  EXPECT_EQ(default_log_file_name("prod: db/1?", sample_time()), "output-prod_ db_1_-2026-03-05-09-07-02.log");
}

TEST(SaveNames, FormatFromPath) {
  struct Case { const char* path; const char* format; };
  // The fallback "log" comes back for an extension that is no known format (.htm), for none at
  // all, and for .html, where the whole name is a dot file without an extension.
  const Case cases[] = {
      {"/d/a.HTML", "html"}, {"/d/a.htm", "log"}, {"/d/a", "log"},    {"/d/a.RAW", "raw"},
      {"/d/a.txt", "txt"},   {"/d/a.log", "log"}, {"/d/.html", "log"}, {"/d/a.tar.Txt", "txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(log_format_from_path(c.path, "log"), c.format);
  }
}

TEST(SaveNames, UniqueNamesInOrder) {
  test::TempDir dir;
  const auto now = sample_time();
  const std::string ts = "20260305090702";
  struct Step { const char* file_name; std::string expected; };
  // The steps share one directory, so their order matters: run.log is free once, then gets the
  // stamp, then .2 and .3. The name ".." falls back to the name an empty one gets and, with two of
  // those taken, ends in .3.
  const std::vector<Step> steps = {
      {"run.log", "run.log"},
      {"run.log", "run." + ts + ".log"},
      {"run.log", "run." + ts + ".2.log"},
      {"run.log", "run." + ts + ".3.log"},
      {"", "log." + ts},
      {"", "log." + ts + ".2"},
      {"notes", "notes"},
      {"notes", "notes." + ts},
      {"a:b?.txt", "a_b_.txt"},
      {"a:b?.txt", "a_b_." + ts + ".txt"},
      {".bashrc", ".bashrc"},
      {".bashrc", ".bashrc." + ts},
      {"..", "log." + ts + ".3"},
      {"x.", "x."},
      {"x.", "x." + ts},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.file_name);
    auto got = claim_unique_save_path(dir.path(), s.file_name, now);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(got->filename().string(), s.expected);
    EXPECT_EQ(got->parent_path(), dir.path());
    EXPECT_TRUE(fs::is_regular_file(*got));  // claimed: the name is taken from now on
    EXPECT_EQ(fs::file_size(*got), 0u);
  }
}

TEST(SaveNames, NeverPicksAnExistingNameOrLink) {
  test::TempDir dir;
  touch(dir.path() / "keep.log");
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "link.log");  // a dangling link counts as taken
  auto a = claim_unique_save_path(dir.path(), "keep.log", sample_time());
  auto b = claim_unique_save_path(dir.path(), "link.log", sample_time());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->filename(), "keep.20260305090702.log");
  EXPECT_EQ(b->filename(), "link.20260305090702.log");
  // Opening link.log for writing would have followed the link and created this file.
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
  std::ifstream in(dir.path() / "keep.log");
  std::string content;
  in >> content;
  EXPECT_EQ(content, "taken");
}

TEST(SaveNames, ConcurrentSavesGetDistinctNames) {
  test::TempDir dir;
  constexpr int kThreads = 16;
  std::vector<fs::path> got(kThreads);
  {
    // The jthreads join when this block ends, so got is complete before it is read; each thread
    // writes just its own element.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        auto p = claim_unique_save_path(dir.path(), "same.log", sample_time());
        if (p) got[static_cast<std::size_t>(i)] = *p;
      });
    }
  }
  const std::set<fs::path> distinct(got.begin(), got.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads));
  // A single failed claim would leave one empty path, which still counts as a sixteenth distinct
  // value, so the size alone does not prove success.
  EXPECT_FALSE(distinct.contains(fs::path()));
}

TEST(SaveNames, MissingDirectoryIsAnError) {
  test::TempDir dir;
  auto got = claim_unique_save_path(dir.path() / "gone", "a.log", sample_time());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "No such file or directory");
}

}  // namespace
}  // namespace bq::panes
