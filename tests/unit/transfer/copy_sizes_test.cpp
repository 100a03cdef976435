// What an scp copy must come to: the sizes of the files at or below an entry, as the remote `find`
// prints them and as a local tree holds them, and the sentence for the first file that falls short.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/interface_language.hpp"
#include "platform/spawn.hpp"
#include "support/test_env.hpp"
#include "transfer/copy_sizes.hpp"

namespace bq::transfer {
namespace {

namespace fs = std::filesystem;

// The records as the remote `printf '%s %s\0'` writes them.
std::string records(std::initializer_list<std::string_view> each) {
  std::string out;
  for (const auto r : each) (out += r) += '\0';
  return out;
}

TEST(CopySizes, RemoteAnswersReadBackOrFail) {
  EXPECT_EQ(read_remote_sizes(records({"12 ./f.bin"}), "f.bin").value(), (FileSizes{{"", 12}}));
  EXPECT_EQ(read_remote_sizes(records({"1 ./d/a", "20 ./d/s p/b c"}), "d").value(), (FileSizes{{"a", 1}, {"s p/b c", 20}}));
  // A line feed is part of a name, not the end of a record.
  EXPECT_EQ(read_remote_sizes(records({"3 ./d/two\nlines", "0 ./d/x\n"}), "d").value(),
            (FileSizes{{"two\nlines", 3}, {"x\n", 0}}));
  EXPECT_EQ(read_remote_sizes(records({"7 ./a\nb"}), "a\nb").value(), (FileSizes{{"", 7}}));
  EXPECT_EQ(read_remote_sizes("", "d").value(), FileSizes{});
  const std::string bad[] = {
      "12 ./f.bin",                                  // cut short
      "12 ./f.bin\n",                                // a line, as GNU `stat` printed it
      records({"x ./f.bin"}),                        // no size
      records({" 12 ./f.bin"}),                      // blanks before it
      records({"12 ./other"}),                       // another path
      records({"12 ./f.binx"}),                      // another name that starts alike
      records({"12"}),                               // no path
      records({"12 ./f.bin", "12 ./f.bin"}),         // twice
      records({"99999999999999999999999 ./f.bin"}),  // no size a file has
  };
  for (const auto& answer : bad) {
    SCOPED_TRACE(answer);
    EXPECT_FALSE(read_remote_sizes(answer, "f.bin").has_value());
  }
}

// A tree of `dir` with a name holding a line feed, one holding shell words, and a link to a file;
// its regular files (the link followed, as scp follows it) and their sizes are kSampleSizes.
fs::path sample_tree(const fs::path& dir) {
  const auto root = dir / "tree";
  fs::create_directories(root / "sub");
  std::ofstream(root / "a") << "abc";
  std::ofstream(root / "sub" / "two\nlines") << "hello";
  std::ofstream(root / "it's $(x)") << "1234567";
  fs::create_symlink("../a", root / "sub" / "link");
  return root;
}
const FileSizes kSampleSizes{{"a", 3}, {"it's $(x)", 7}, {"sub/link", 3}, {"sub/two\nlines", 5}};

// The script as a host runs it: with only busybox's tools on PATH, and with dash and GNU's. Either
// way the answer is what the tree holds, a name with a line feed in it included.
TEST(CopySizes, TheRemoteScriptAnswersWithPosixToolsAlone) {
  test::TempDir dir;
  sample_tree(dir.path());
  const auto busybox = dir.path() / "busybox-bin";
  fs::create_directories(busybox);
  for (const char* tool : {"sh", "find", "wc", "printf"}) fs::create_symlink("/usr/bin/busybox", busybox / tool);
  struct Host {
    const char* name;
    std::string path;
  };
  for (const auto& host : {Host{"busybox", busybox.string()}, Host{"dash and GNU", "/usr/bin:/bin"}}) {
    SCOPED_TRACE(host.name);
    platform::RunOptions options;
    options.env = {{"PATH", host.path}};
    options.time_limit = std::chrono::seconds(60);
    for (const auto& [name, sizes] : {std::pair<std::string, FileSizes>{"tree", kSampleSizes}, {"tree/a", {{"", 3}}}, {"none", {}}}) {
      SCOPED_TRACE(name);
      const auto slash = name.rfind('/');
      const auto in = slash == std::string::npos ? dir.path().string() : (dir.path() / name.substr(0, slash)).string();
      const auto leaf = slash == std::string::npos ? name : name.substr(slash + 1);
      const auto sh = host.path == busybox.string() ? (busybox / "sh").string() : std::string("/bin/sh");
      const auto r = platform::run_capture({sh, "-c", remote_sizes_script(in, leaf)}, options);
      ASSERT_TRUE(r && r->ok()) << (r ? r->err : r.error());
      EXPECT_EQ(read_remote_sizes(r->out, leaf).value(), sizes);
    }
  }
}

TEST(CopySizes, LocalTreesFollowLinksAsScpDoes) {
  test::TempDir dir;
  const auto root = sample_tree(dir.path());
  EXPECT_EQ(local_file_sizes(root).value(), kSampleSizes);
  EXPECT_EQ(local_file_sizes(root / "sub" / "two\nlines").value(), (FileSizes{{"", 5}}));
  EXPECT_EQ(local_file_sizes(root / "sub" / "link").value(), (FileSizes{{"", 3}}));
  EXPECT_EQ(local_file_sizes(root / "missing").value(), FileSizes{});
}

TEST(CopySizes, TheFirstShortFileIsNamedInTheInterfaceLanguage) {
  const FileSizes want{{"a", 3}, {"sub/b", 5}};
  EXPECT_TRUE(check_copy(want, {{"a", 3}, {"sub/b", 5}, {"extra", 1}}, "tree").has_value());
  // A file that grew while it was copied is what scp read.
  EXPECT_TRUE(check_copy(want, {{"a", 3}, {"sub/b", 1200}}, "tree").has_value());
  EXPECT_TRUE(check_copy({{"", 0}}, {{"", 0}}, "empty").has_value());
  base::ScopedLanguage english(base::Language::English);
  EXPECT_EQ(check_copy(want, {{"a", 3}, {"sub/b", 2}}, "tree").error(), "The copy of tree/sub/b is incomplete (2 of 5 bytes)");
  EXPECT_EQ(check_copy(want, {{"sub/b", 5}}, "tree").error(), "The copy of tree/a is incomplete (0 of 3 bytes)");
  EXPECT_EQ(check_copy({{"", 9}}, {}, "f.bin").error(), "The copy of f.bin is incomplete (0 of 9 bytes)");
  // An empty file that never came is missing all the same.
  EXPECT_EQ(check_copy({{"e", 0}}, {}, "tree").error(), "The copy of tree/e is incomplete (0 of 0 bytes)");
  base::ScopedLanguage japanese(base::Language::Japanese);
  EXPECT_EQ(check_copy({{"", 9}}, {{"", 4}}, "f.bin").error(), "f.bin のコピーが不完全です (4 / 9 バイト)");
}

}  // namespace
}  // namespace bq::transfer
