// Stored files are read only when they are regular files (a planted pipe never holds the reader),
// and the temporaries of killed saves are told apart from everything else by their name, owner and age.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>

#include "platform/atomic_file.hpp"
#include "platform/stale_temporaries.hpp"
#include "support/test_env.hpp"

namespace bq::platform {
namespace {

namespace fs = std::filesystem;

TEST(ReadFile, OnlyARegularFileIsRead) {
  test::TempDir dir;
  std::ofstream(dir.path() / "plain") << "text\n";
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
  fs::create_directory(dir.path() / "folder");
  fs::create_symlink("plain", dir.path() / "link");

  EXPECT_EQ(read_file(dir.path() / "plain").value_or("?"), "text\n");
  EXPECT_EQ(read_file(dir.path() / "link").value_or("?"), "text\n");  // a linked settings file still reads
  auto pipe = std::async(std::launch::async, [&] { return read_file(dir.path() / "pipe"); });
  const bool answered = pipe.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  if (!answered) ::close(::open((dir.path() / "pipe").c_str(), O_RDWR));  // lets a waiting reader go, so the test ends
  ASSERT_TRUE(answered) << "the reader waited on the pipe";
  const auto from_pipe = pipe.get();
  ASSERT_FALSE(from_pipe.has_value());
  EXPECT_NE(from_pipe.error().find("not a regular file"), std::string::npos) << from_pipe.error();
  EXPECT_FALSE(read_file(dir.path() / "folder").has_value());
  EXPECT_FALSE(read_file(dir.path() / "missing").has_value());
}

TEST(StaleTemporaries, NamesOfOurs) {
  struct Case { std::string_view name; bool ours; };
  const Case cases[] = {
      {".settings.json.0123456789abcdef.tmp", true},
      {".config.fedcba9876543210.tmp", true},
      {".a.0000000000000000.tmp", true},
      {"settings.json.0123456789abcdef.tmp", false},   // not hidden
      {"..0123456789abcdef.tmp", false},               // no name of a file
      {".settings.json.0123456789ABCDEF.tmp", false},  // upper-case digits are not ours
      {".settings.json.0123456789abcde.tmp", false},   // one digit short
      {".settings.json-0123456789abcdef.tmp", false},
      {".settings.json.0123456789abcdef.tmp~", false},
      {".notes.tmp", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_atomic_temporary_name(c.name), c.ours) << c.name;
}

TEST(StaleTemporaries, OnlyOldRegularFilesOfOursGo) {
  test::TempDir dir;
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(2);
  auto make = [&](const std::string& name, bool old) {
    std::ofstream(dir.path() / name) << "partial";
    if (old) fs::last_write_time(dir.path() / name, old_time);
  };
  make(".settings.json.0123456789abcdef.tmp", true);  // stale: goes
  make(".config.fedcba9876543210.tmp", true);         // stale: goes
  make(".session.json.1111111111111111.tmp", false);  // young: a save may be writing it
  make(".notes.tmp", true);                           // not our pattern
  make("settings.json", true);
  fs::create_directory(dir.path() / ".dir.2222222222222222.tmp");
  fs::create_symlink("settings.json", dir.path() / ".link.3333333333333333.tmp");

  EXPECT_EQ(remove_stale_temporaries(dir.path(), std::chrono::minutes(10)), 2u);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{".session.json.1111111111111111.tmp", ".notes.tmp", "settings.json",
                                         ".dir.2222222222222222.tmp", ".link.3333333333333333.tmp"}));
  EXPECT_EQ(remove_stale_temporaries(dir.path() / "missing", std::chrono::minutes(10)), 0u);
}

}  // namespace
}  // namespace bq::platform
