// The WSL path conversion and the single-quote escaping of remote shell words, as tables.
#include <gtest/gtest.h>

#include <string_view>

#include "transfer/openssh_command.hpp"
#include "transfer/wsl_path.hpp"

namespace bq::transfer {
namespace {

struct PathCase {
  std::string_view in;
  std::string_view want;
};

TEST(WindowsPathToWsl, Table) {
  const PathCase cases[] = {
      {"C:\\Users\\me\\a.txt", "/mnt/c/Users/me/a.txt"},
      {"D:", "/mnt/d"},
      {"E:", "/mnt/e"},
      {"c:notes", "/mnt/cnotes"},
      {"\\\\wsl$\\Ubuntu\\home", "//wsl$/Ubuntu/home"},
      {"/home/me", "/home/me"},
      {"1:\\x", "1:/x"},  // a digit is not a letter
      {"C", "C"},
      {"", ""},
      {"Ä:\\x", "/mnt/ä/x"},  // any alphabetic character, not only ASCII
  };
  for (const auto& c : cases) EXPECT_EQ(windows_path_to_wsl(c.in), c.want) << c.in;
}

TEST(LocalPathForWsl, OnlyTextWithADriveIsConverted) {
  const PathCase cases[] = {
      {"C:\\data\\a.txt", "/mnt/c/data/a.txt"},
      {"/home/me/back\\slash.txt", "/home/me/back\\slash.txt"},  // "\" belongs to a Linux name
      {"/home/me/c:x", "/home/me/c:x"},
      {"notes\\a", "notes\\a"},
  };
  for (const auto& c : cases) EXPECT_EQ(local_path_for_wsl(c.in), c.want) << c.in;
}

TEST(EscapeSingleQuotes, Table) {
  const PathCase cases[] = {
      {"it's", "it'\\''s"},
      {"plain text", "plain text"},
      {"''", "'\\'''\\''"},
      {"$(rm -rf ~) `x` \"q\"", "$(rm -rf ~) `x` \"q\""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_single_quotes(c.in), c.want) << c.in;
  EXPECT_EQ(shell_quote("it's"), "'it'\\''s'");
}

}  // namespace
}  // namespace bq::transfer
