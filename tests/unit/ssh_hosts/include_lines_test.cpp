/*
 * Checks two edits on config text: adding an Include line for a folder's config file, and taking
 * that file's word out of Include lines again. Both functions take the text, the file's path and
 * the home directory, and return the new text, or nothing when no change is needed. Tables of text
 * pairs cover placement, spellings, comments and line breaks; the text is passed in and returned,
 * and only the folders live on disk.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "ssh_hosts/include_lines.hpp"
#include "support/test_env.hpp"

namespace bq::ssh_hosts {
namespace {

namespace fs = std::filesystem;

class IncludeLinesTest : public ::testing::Test {
protected:
  IncludeLinesTest() {
    fs::create_directories(ssh_ / "work");
    std::ofstream(ssh_ / "work" / "config") << "";
  }
  // Members are initialised in this order, each path built from the one above, so keep the order.
  test::TempDir dir_;
  fs::path home_ = dir_.path() / "home";
  fs::path ssh_ = home_ / ".ssh";
  fs::path work_ = ssh_ / "work" / "config";
};

TEST_F(IncludeLinesTest, InsertGoesAboveTheFirstHostOrMatchAndItsComments) {
  struct Case { std::string_view name; std::string text; std::optional<std::string> out; };
  // Where nothing is expected, the file is already included, whether by tilde, relative, absolute
  // or glob word. A changed text gets plain \n breaks: "User x\r\n" comes out as "User x\n" plus
  // the new line.
  const Case cases[] = {
      {"above comments", "User x\n\n# Web\n# more\nHost web\n", "User x\n\nInclude ~/.ssh/work/config\n# Web\n# more\nHost web\n"},
      {"match counts", "MATCH all\nhost b\n", "Include ~/.ssh/work/config\nMATCH all\nhost b\n"},
      {"at the end", "User x\r\n", "User x\nInclude ~/.ssh/work/config\n"},
      {"empty file", "", "Include ~/.ssh/work/config\n"},
      {"a last line without break gets one", "Host a\n  User x", "Include ~/.ssh/work/config\nHost a\n  User x\n"},
      {"already, tilde", "Include ~/.ssh/work/config\nHost a\n", std::nullopt},
      {"already, relative and quoted", "Include other \"work/config\"\n", std::nullopt},
      {"already, glob", "include */config # all folders\n", std::nullopt},
      {"already, absolute", "Include=" + (ssh_ / "work/config").string() + "\n", std::nullopt},
      {"comment is no include", "# Include ~/.ssh/work/config\n", "# Include ~/.ssh/work/config\nInclude ~/.ssh/work/config\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(insert_include_line(c.text, work_, home_), c.out);
  }
}

// Unquoted, the blank would split the path into two Include words.
TEST_F(IncludeLinesTest, InsertQuotesAPathWithABlank) {
  fs::create_directories(ssh_ / "my work");
  EXPECT_EQ(insert_include_line("", ssh_ / "my work" / "config", home_), "Include \"~/.ssh/my work/config\"\n");
}

TEST_F(IncludeLinesTest, RemoveKeepsEverythingButTheWord) {
  struct Case { std::string_view name; std::string text; std::optional<std::string> out; };
  // When the last word of a line goes, the whole line goes with any comment on it, so two such
  // lines leave an empty text. Otherwise the spacing around the remaining words is kept.
  const Case cases[] = {
      {"only word", "Host a\nInclude ~/.ssh/work/config\nHost b\n", "Host a\nHost b\n"},
      {"other words and comment", "  INCLUDE  a.conf \"work/config\"  b.conf   # keep me\n",
       "  INCLUDE  a.conf b.conf   # keep me\n"},
      {"equals form", "Include=~/.ssh/work/config other\n", "Include=other\n"},
      {"two lines", "Include work/config\nInclude ~/.ssh/work/config # x\n", ""},
      {"a last line without break gets one", "Include work/config\nHost a", "Host a\n"},
      {"not named", "Include other/config\n", std::nullopt},
      // A pattern names other folders too: it stays.
      {"glob is not the file's word", "Include */config\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(remove_include_word(c.text, work_, home_), c.out);
  }
}

}  // namespace
}  // namespace bq::ssh_hosts
