/*
 * Checks that an operand with valid UTF-8 passes while one holding the replacement character is
 * refused, with a message that stays on one line despite the operand's line feed.
 */
#include "filer/text.hpp"

#include <gtest/gtest.h>

namespace bq::filer {
namespace {

constexpr std::string_view R = kReplacementUtf8;

TEST(FilerText, RefusesOperandsHoldingTheReplacementCharacter) {
  EXPECT_TRUE(check_operand("/srv/caf\xC3\xA9").has_value());
  auto refused = check_operand("/srv/bad" + std::string(R) + "\nx");
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("U+FFFD"), std::string::npos);
  EXPECT_EQ(refused.error().find('\n'), std::string::npos) << "one line";
}

}  // namespace
}  // namespace bq::filer
