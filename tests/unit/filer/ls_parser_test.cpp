/*
 * Feeds ls -l text to parse_ls_output, some of it captured in fixture files and some written
 * inline, and compares the entries with expected rows. Three fixtures list the same tree of
 * awkward names, so hostile_tree builds one expectation and takes as arguments the names that each
 * form spells differently. expect_rows compares by position, which makes the order of the result
 * part of what is tested. The inline tables cover single rules on dates, sizes, links and names
 * left out, and unescape_ls_name is also tested by itself.
 */
#include "filer/ls_parser.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace bq::filer {
namespace {

// Reads in binary mode so that carriage returns and bad bytes reach the parser unchanged. The
// check is an EXPECT because ASSERT cannot be used in a function that returns a value; a missing
// file gives an empty string.
std::string fixture(const char* name) {
  std::ifstream in(std::string(BQ_SOURCE_DIR) + "/tests/unit/filer/fixtures/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The fields that differ from entry to entry. Dates, owner, group and attributes are checked
// separately by the tests that need them.
struct Row {
  std::string name;
  bool is_dir;
  bool is_symlink;
  std::uint64_t size;
};

void expect_rows(const std::vector<FileEntry>& got, const std::vector<Row>& want) {
  // Must be an ASSERT: the loop indexes got by the length of want. It leaves only this function,
  // and the calling test goes on.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    // PrintToString quotes and escapes the name, so a leading space or a line feed can be seen in
    // a failure message.
    SCOPED_TRACE(testing::PrintToString(want[i].name));
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].is_dir, want[i].is_dir);
    EXPECT_EQ(got[i].is_symlink, want[i].is_symlink);
    EXPECT_EQ(got[i].size, want[i].size);
  }
}

// The tree of make-ls-fixtures.sh, in listing order; `plain_newline` and the others are what each
// form can tell of the names it cannot print.
std::vector<Row> hostile_tree(const std::string& newline_name, const std::string& bad_byte_name,
                              const std::string& cafe_name) {
  // A link's size is the length of its target, which a plain listing needs to find where the name
  // ends. "a -> b" is a regular file, so its arrow belongs to the name, while "link -> x" is a
  // link with an arrow inside its own name.
  std::vector<Row> r = {
      {"Beta", true, false, 4096},        {"sub dir", true, false, 4096},     {" lead", false, false, 1},
      {"-dash", false, false, 4},         {"...", false, false, 0},           {"Zeta", false, false, 1},
      {"a -> b", false, false, 6},        {"alpha", false, false, 2},         {"back\\slash", false, false, 10},
      {bad_byte_name, false, false, 7},   {"broken", false, true, 4},         {cafe_name, false, false, 11},
      {"it's", false, false, 9},          {"link -> x", false, true, 11},     {newline_name, false, false, 5},
      {"q?mark", false, false, 8},        {"trail ", false, false, 2},        {"two  spaces", false, false, 3},
  };
  // The names passed in change with the listing form, so the rows are sorted here by the same rule
  // as the parser's result: directories first, then names by byte.
  std::stable_sort(r.begin(), r.end(), [](const Row& a, const Row& b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    // Bytes compare as unsigned, so "Zeta" (0x5A) comes before "alpha" (0x61), and a byte such as
    // 0xC3 comes after all ASCII instead of counting as negative.
    return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                        [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
  });
  return r;
}

TEST(LsParser, GnuEscapedNamesComeBackExactly) {
  const auto entries = parse_ls_output(fixture("gnu-long-iso-escaped.txt"), LsNames::Escaped);
  // The byte that is not valid UTF-8 is expected as U+FFFD, the bytes EF BF BD. The literal is
  // split before "byte" because the hex escape would otherwise take the "b" as another digit.
  expect_rows(entries, hostile_tree("new\nline", "bad\xEF\xBF\xBD" "byte", "caf\xC3\xA9"));
  for (const auto& e : entries) {
    EXPECT_EQ(e.modified, "2024-03-05 14:07");
    // The listing carries one time per entry, and it fills both fields.
    EXPECT_EQ(e.created, e.modified);
    EXPECT_EQ(e.owner, "alice");
    EXPECT_EQ(e.group, "staff");
  }
  // The first entry is "Beta", a directory, because directories sort first.
  EXPECT_EQ(entries.front().attributes, "drwxr-xr-x");
}

TEST(LsParser, BusyboxNamesKeepTheirSpacesAndShowUnprintablesAsQuestionMarks) {
  const auto entries = parse_ls_output(fixture("busybox-plain.txt"), LsNames::Plain);
  expect_rows(entries, hostile_tree("new?line", "bad?byte", "caf??"));
  for (const auto& e : entries) EXPECT_EQ(e.modified, "Mar 5 2024");
}

TEST(LsParser, GnuPlainLeavesOutANameCutAtItsLineFeed) {
  // The retry's form: the name with a line feed shows as its first line, "new", and its second line
  // is no entry. Taken as "new", a delete would remove another file of that name; it is left out.
  std::size_t left_out = 0;
  const auto entries = parse_ls_output(fixture("gnu-plain.txt"), LsNames::Plain, &left_out);
  auto want = hostile_tree("new", "bad\xEF\xBF\xBD" "byte", "caf\xC3\xA9");
  // hostile_tree always includes a row for the name with the line feed, so that row is built as
  // "new" and then removed. No other row has this name.
  std::erase_if(want, [](const Row& r) { return r.name == "new"; });
  expect_rows(entries, want);
  EXPECT_EQ(left_out, 1u);
}

// What a plain listing cannot show exactly is left out, and only that: the entries beside it stay,
// and so do the lines of devices, pipes and sockets, which are no continuation of a name.
TEST(LsParser, PlainListingsLeaveOutNamesTheyCannotShowExactly) {
  // A complete entry of size 1 up to its name; each case appends a name and a line feed.
  const std::string f = "-rw-r--r-- 1 a s 1 Mar 5 2024 ";
  struct Case {
    const char* name;
    std::string text;
    std::vector<Row> want;
    // Counts entries, not lines: "new" followed by the stray line "line" counts once, while two
    // equal names count as two because neither can be told from the other.
    std::size_t left_out;
  };
  // In the first case the stray "line" marks only the "new" directly above it as cut, so the later
  // "new" stays. In the second, each line looks like a proper entry and only the repeats of "x"
  // and "ghost" give the name away, so all four go. An empty line after "end" is a continuation
  // too.
  const Case cases[] = {
      {"a name cut at its line feed beside the entry of its first line", "total 8\n" + f + "new\nline\n" + f + "new\n" + f + "plain\n",
       {{"new", false, false, 1}, {"plain", false, false, 1}}, 1},
      {"a name that holds a line of its own", f + "x\n" + f + "ghost\n" + f + "ghost\n" + f + "x\n",
       {}, 4},
      {"one name shown for two (busybox's ?)", f + "new?line\n" + f + "new?line\n" + f + "q\n", {{"q", false, false, 1}}, 2},
      {"a name ending in a line feed", f + "end\n\n" + f + "z\n", {{"z", false, false, 1}}, 1},
      {"devices, pipes and sockets cut no name",
       f + "a\ncrw-rw-rw- 1 root root 1, 3 Mar 5 2024 null\nprw-r--r-- 1 a s 0 Mar 5 2024 fifo\nsrwxr-xr-x 1 a s 0 Mar 5 2024 sock\n",
       {{"a", false, false, 1}}, 0},
      {"text before the total line cuts nothing", "welcome\ntotal 8\n" + f + "a\n", {{"a", false, false, 1}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at a value that no case expects, so a count that is never written fails even where 0
    // is wanted.
    std::size_t left_out = 99;
    expect_rows(parse_ls_output(c.text, LsNames::Plain, &left_out), c.want);
    EXPECT_EQ(left_out, c.left_out);
  }
  // Escaped names are exact: the same name twice cannot come from one listing, and nothing is cut.
  std::size_t left_out = 99;
  // The result is sorted, so "new" comes before "new\nline", of which it is a prefix, although the
  // input has them the other way round.
  expect_rows(parse_ls_output(f + "new\\nline\n" + f + "new\n", LsNames::Escaped, &left_out),
              {{"new", false, false, 1}, {"new\nline", false, false, 1}});
  EXPECT_EQ(left_out, 0u);
}

TEST(LsParser, LinesOfTheRules) {
  struct Case {
    const char* name;
    const char* line;
    LsNames names;
    // Empty when the text must yield no entry at all.
    std::vector<Row> want;
  };
  // For "x -> y -> abc" with size 3, the last three bytes are the target and the arrow before them
  // ends the name, leaving "x -> y". The default date takes three fields, so eight fields make an
  // entry with an empty name, while a long-iso line without a name has seven and is dropped. A
  // size that is no plain number or is 2^64 becomes 0 but keeps its entry; 2^64 - 1 is still read
  // exactly.
  const Case cases[] = {
      {"total line and empty line", "total 12\n\n", LsNames::Plain, {}},
      {"character device", "crw-rw-rw- 1 root root 1, 3 2024-03-05 14:07 null\n", LsNames::Plain, {}},
      {"long-iso directory", "drwxr-xr-x 2 alice staff 4096 2024-03-05 14:07 My Docs\n", LsNames::Plain, {{"My Docs", true, false, 4096}}},
      {"old file, default dates", "-rw-r--r-- 1 alice staff 120 Mar 5 2023 notes.txt\n", LsNames::Plain, {{"notes.txt", false, false, 120}}},
      {"link ends before the arrow", "lrwxrwxrwx 1 root root 7 2024-03-05 14:07 bin -> usr/bin\n", LsNames::Plain, {{"bin", false, true, 7}}},
      {"escaped link", "lrwxrwxrwx 1 root root 7 2024-03-05 14:07 a\\ ->\\ b -> usr/bin\n", LsNames::Escaped, {{"a -> b", false, true, 7}}},
      {"plain link found by its target's length", "lrwxrwxrwx 1 r r 3 Mar 5 2023 x -> y -> abc\n", LsNames::Plain, {{"x -> y", false, true, 3}}},
      {"two spaces stay two", "-rw-r--r-- 1 a s 1 2024-03-05 14:07 a  b\n", LsNames::Plain, {{"a  b", false, false, 1}}},
      {"default form with 8 fields", "-rw-r--r-- 1 a s 1 Mar 5 2023\n", LsNames::Plain, {{"", false, false, 1}}},
      {"long-iso without a name", "-rw-r--r-- 1 a s 1 2024-03-05 14:07\n", LsNames::Plain, {}},
      {"dot and dot-dot dropped, three dots kept",
       "drwxr-xr-x 2 a s 1 2024-03-05 14:07 .\ndrwxr-xr-x 2 a s 1 2024-03-05 14:07 ..\n-rw-r--r-- 1 a s 1 2024-03-05 14:07 ...\n",
       LsNames::Plain, {{"...", false, false, 1}}},
      {"dash size", "-rw-r--r-- 1 a s - 2024-03-05 14:07 f\n", LsNames::Plain, {{"f", false, false, 0}}},
      {"human size", "-rw-r--r-- 1 a s 12K 2024-03-05 14:07 f\n", LsNames::Plain, {{"f", false, false, 0}}},
      {"plus size", "-rw-r--r-- 1 a s +7 2024-03-05 14:07 f\n", LsNames::Plain, {{"f", false, false, 7}}},
      {"size past 64 bits", "-rw-r--r-- 1 a s 18446744073709551616 2024-03-05 14:07 f\n", LsNames::Plain, {{"f", false, false, 0}}},
      {"largest size", "-rw-r--r-- 1 a s 18446744073709551615 2024-03-05 14:07 f\n", LsNames::Plain, {{"f", false, false, UINT64_MAX}}},
      {"carriage returns", "-rw-r--r-- 1 a s 1 2024-03-05 14:07 f\r\n-rw-r--r-- 1 a s 1 2024-03-05 14:07 g\r\n", LsNames::Plain,
       {{"f", false, false, 1}, {"g", false, false, 1}}},
      {"directories first, then bytes", "-rw-r--r-- 1 a s 1 2024-03-05 14:07 alpha\n-rw-r--r-- 1 a s 1 2024-03-05 14:07 Zeta\n"
       "drwxr-xr-x 2 a s 1 2024-03-05 14:07 zz\n", LsNames::Plain,
       {{"zz", true, false, 1}, {"Zeta", false, false, 1}, {"alpha", false, false, 1}}},
      {"escaped newline cannot forge an entry",
       "-rw-r--r-- 1 a s 1 2024-03-05 14:07 x\\n-rw-r--r--\\ 1\\ a\\ s\\ 9\\ 2024-03-05\\ 14:07\\ forged\n", LsNames::Escaped,
       {{"x\n-rw-r--r-- 1 a s 9 2024-03-05 14:07 forged", false, false, 1}}},
      {"no line feed at the end", "-rw-r--r-- 1 a s 1 2024-03-05 14:07 last", LsNames::Plain, {{"last", false, false, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The count of names left out is an optional argument and is not asked for here.
    expect_rows(parse_ls_output(c.line, c.names), c.want);
  }
}

TEST(LsParser, FieldsOfOneLine) {
  const auto e = parse_ls_output("drwxr-xr-x 2 alice staff 4096 2024-03-05 14:07 My Docs\n", LsNames::Plain);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].created, "2024-03-05 14:07");
  EXPECT_EQ(e[0].modified, "2024-03-05 14:07");
  EXPECT_EQ(e[0].owner, "alice");
  EXPECT_EQ(e[0].group, "staff");
  EXPECT_EQ(e[0].attributes, "drwxr-xr-x");
  // Columns may be padded with several spaces; the date is put together again with single ones,
  // whereas spaces inside a name are kept.
  const auto old = parse_ls_output("-rw-r--r-- 1 alice staff 120 Mar  5  2023 notes.txt\n", LsNames::Plain);
  ASSERT_EQ(old.size(), 1u);
  EXPECT_EQ(old[0].modified, "Mar 5 2023");
}

TEST(LsParser, UnescapesWhatLsBEscapes) {
  struct Case { const char* in; std::string out; };
  // An octal escape takes at most three digits: "\1234" is octal 123, which is 83 or "S", followed
  // by a plain "4". An escape without a meaning of its own loses its backslash, and a lone
  // backslash at the end stays. The NUL result is built by length because a literal would end at
  // it.
  const Case cases[] = {
      {"a\\ b", "a b"},      {"a\\\\b", "a\\b"},  {"\\n", "\n"},        {"\\t\\r\\a\\b\\f\\v", "\t\r\a\b\f\v"},
      {"\\377", "\xff"},     {"\\0", std::string(1, '\0')}, {"\\1234", "S4"}, {"\\=", "="},
      {"trailing\\", "trailing\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(unescape_ls_name(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace bq::filer
