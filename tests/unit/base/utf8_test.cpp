/*
 * Runs byte strings through the UTF-8 helpers: strict validation, a white-space search and trim
 * that know Unicode blanks, lossy decoding, and splitting a program's output into lines. Inputs
 * are mostly spelled as byte escapes, so malformed sequences reach the helpers exactly as written.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8.hpp"

namespace bq::base {
namespace {

TEST(Utf8, ValidationAndUnicodeTrim) {
  EXPECT_TRUE(is_valid_utf8("plain \xe3\x81\x82 \xf0\x9f\x94\x91"));
  EXPECT_FALSE(is_valid_utf8("\xff"));
  EXPECT_FALSE(is_valid_utf8("\xc0\x80"));      // overlong NUL
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // a surrogate
  EXPECT_FALSE(is_valid_utf8("cut \xe3\x81"));
  EXPECT_EQ(trim_white_space("\u3000\t x y \u2028\u0085"), "x y");
  EXPECT_EQ(trim_white_space("\xef\xbb\xbfkey"), "\xef\xbb\xbfkey");  // a byte-order mark is no white space
  // Offset and length count bytes: "Host" fills 0 to 3, and the no-break space at 4 takes two
  // bytes, C2 A0.
  EXPECT_EQ(find_white_space("Host\u00a0web").offset, 4U);
  EXPECT_EQ(find_white_space("Host\u00a0web").length, 2U);
  EXPECT_EQ(find_white_space("HostName").offset, std::string_view::npos);
}

constexpr std::string_view R = kReplacementUtf8;

// A cut but well-begun sequence such as E2 82 yields one replacement. In ED A0 80 the A0 may not
// follow ED, so the three bytes are replaced one by one.
TEST(Utf8, DecodesLossilyOneReplacementPerMaximalSubpart) {
  struct Case { std::string in, out; };
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF" "b", "a" + std::string(R) + "b"},
      {"\xE2\x82", std::string(R)},                                // a cut 3-byte sequence is one subpart
      {"\xE2\x82" "A", std::string(R) + "A"},
      {"\xC0\xAF", std::string(R) + std::string(R)},               // overlong: no byte starts a sequence
      {"\xED\xA0\x80", std::string(R) + std::string(R) + std::string(R)},  // surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_lossy(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(Utf8, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_white_space("  /home/u \n"), "/home/u");
  EXPECT_EQ(trim_white_space("\xE3\x80\x80x\xC2\xA0"), "x");
  EXPECT_EQ(trim_white_space(" \t\r\n"), "");
  EXPECT_EQ(trim_white_space("a b"), "a b");
}

// Lines are trimmed at both ends and dropped when nothing is left, while duplicates, NUL bytes and
// a CR inside a line survive.
TEST(CollectOutputLines, Cases) {
  struct Case { std::string in; std::vector<std::string> out; };
  const Case cases[] = {
      {"", {}},
      {"  \n\t\n \r\n", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"  indented\n\tTab\t", {"indented", "Tab"}},
      {"\xE3\x80\x80wide\xE3\x80\x80\n", {"wide"}},  // U+3000 at both ends
      {"dup\ndup\n", {"dup", "dup"}},
      {"a\rb\n", {"a\rb"}},
      {std::string("\0\0", 2), {std::string("\0\0", 2)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(collect_output_lines(c.in), c.out);
  }
}

}  // namespace
}  // namespace bq::base
