#include "filer/text.hpp"

#include <gtest/gtest.h>

namespace bq::filer {
namespace {

constexpr std::string_view R = kReplacementUtf8;

TEST(FilerText, DecodesLossily) {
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

TEST(FilerText, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_white_space("  /home/u \n"), "/home/u");
  EXPECT_EQ(trim_white_space("\xE3\x80\x80x\xC2\xA0"), "x");
  EXPECT_EQ(trim_white_space(" \t\r\n"), "");
  EXPECT_EQ(trim_white_space("a b"), "a b");
}

TEST(FilerText, RefusesOperandsHoldingTheReplacementCharacter) {
  EXPECT_TRUE(check_operand("/srv/caf\xC3\xA9").has_value());
  auto refused = check_operand("/srv/bad" + std::string(R) + "\nx");
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("U+FFFD"), std::string::npos);
  EXPECT_EQ(refused.error().find('\n'), std::string::npos) << "one line";
}

TEST(FilerText, IoErrors) { EXPECT_EQ(io_error_text(2), "No such file or directory (os error 2)"); }

}  // namespace
}  // namespace bq::filer
