// What an scp copy must come to: the sizes of the files at or below an entry, as the remote `find`
// prints them and as a local tree holds them, and the sentence for the first file that falls short.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/interface_language.hpp"
#include "support/test_env.hpp"
#include "transfer/copy_sizes.hpp"

namespace bq::transfer {
namespace {

namespace fs = std::filesystem;

TEST(CopySizes, RemoteAnswersReadBackOrFail) {
  EXPECT_EQ(read_remote_sizes("12 ./f.bin\n", "f.bin").value(), (FileSizes{{"", 12}}));
  EXPECT_EQ(read_remote_sizes("1 ./d/a\n20 ./d/s p/b c\n", "d").value(), (FileSizes{{"a", 1}, {"s p/b c", 20}}));
  EXPECT_EQ(read_remote_sizes("", "d").value(), FileSizes{});
  for (const char* bad : {"12 ./f.bin", "x ./f.bin\n", "12 ./other\n", "12\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(read_remote_sizes(bad, "f.bin").has_value());
  }
}

TEST(CopySizes, LocalTreesFollowLinksAsScpDoes) {
  test::TempDir dir;
  const auto root = dir.path() / "tree";
  fs::create_directories(root / "sub");
  std::ofstream(root / "a") << "abc";
  std::ofstream(root / "sub" / "b") << "hello";
  fs::create_symlink(root / "a", root / "link");
  EXPECT_EQ(local_file_sizes(root).value(), (FileSizes{{"a", 3}, {"link", 3}, {"sub/b", 5}}));
  EXPECT_EQ(local_file_sizes(root / "sub" / "b").value(), (FileSizes{{"", 5}}));
  EXPECT_EQ(local_file_sizes(root / "missing").value(), FileSizes{});
}

TEST(CopySizes, TheFirstShortFileIsNamedInTheInterfaceLanguage) {
  const FileSizes want{{"a", 3}, {"sub/b", 5}};
  EXPECT_TRUE(check_copy(want, {{"a", 3}, {"sub/b", 5}, {"extra", 1}}, "tree").has_value());
  base::ScopedLanguage english(base::Language::English);
  EXPECT_EQ(check_copy(want, {{"a", 3}, {"sub/b", 2}}, "tree").error(), "The copy of tree/sub/b is incomplete (2 of 5 bytes)");
  EXPECT_EQ(check_copy(want, {{"sub/b", 5}}, "tree").error(), "The copy of tree/a is incomplete (0 of 3 bytes)");
  EXPECT_EQ(check_copy({{"", 9}}, {}, "f.bin").error(), "The copy of f.bin is incomplete (0 of 9 bytes)");
  base::ScopedLanguage japanese(base::Language::Japanese);
  EXPECT_EQ(check_copy({{"", 9}}, {{"", 4}}, "f.bin").error(), "f.bin のコピーが不完全です (4 / 9 バイト)");
}

}  // namespace
}  // namespace bq::transfer
