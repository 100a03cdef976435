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
  EXPECT_EQ(find_white_space("Host\u00a0web").offset, 4U);
  EXPECT_EQ(find_white_space("Host\u00a0web").length, 2U);
  EXPECT_EQ(find_white_space("HostName").offset, std::string_view::npos);
}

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
