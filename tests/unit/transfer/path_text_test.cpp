// The WSL path conversion, the single-quote escaping of remote shell words and the judge of remote
// names that may become local ones, as tables.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "transfer/openssh_command.hpp"
#include "transfer/transfer_paths.hpp"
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

TEST(LocalNameProblem, Table) {
  const std::string fits(255, 'n');
  const std::string too_long(256, 'n');
  const struct {
    std::string name;
    std::optional<std::string_view> want;
  } cases[] = {
      {"a.txt", std::nullopt},
      {fits, std::nullopt},  // the partial name a file arrives under does not lengthen it
      {too_long, "File name too long"},
      {"back\\slash:colon", std::nullopt},
      {"", "not one local name"},
      {"..", "not one local name"},
      {"a/b", "not one local name"},
      {".", "not one local name"},
      {std::string("nul\0byte", 8), "not one local name"},
      {"new\nline", std::nullopt},  // only "/" and NUL cannot stand in a name here
      {"cr\r\nlf", std::nullopt},
      {"esc\x1b", std::nullopt},
      {"del\x7f", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(local_name_problem(c.name), c.want) << c.name;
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
