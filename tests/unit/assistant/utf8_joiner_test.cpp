#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "assistant/utf8_joiner.hpp"
#include "base/utf8.hpp"

namespace bq::assistant {
namespace {

std::string joined(const std::vector<std::string>& pieces) {
  Utf8Joiner j;
  std::string out;
  for (const auto& p : pieces) {
    const auto text = j.take(p);
    EXPECT_TRUE(base::is_valid_utf8(text));
    out += text;
  }
  return out + j.finish();
}

struct JoinCase {
  std::string_view name;
  std::vector<std::string> pieces;
  std::string expected;
};

const JoinCase kJoins[] = {
    {"plain pieces", {"Hello ", "world"}, "Hello world"},
    {"a character split in two", {"x\xE6\x97", "\xA5y"}, "x日y"},
    {"a character split in three", {"\xF0\x9F", "\x98", "\x80!"}, "\U0001F600!"},
    {"a byte that is not UTF-8 goes on", {"a\xFF", "b"}, "a\uFFFDb"},
    {"a start never finished", {"a\xE6\x97", "b"}, "a\uFFFDb"},
    {"a start left at the end", {"a\xE6\x97"}, "a\uFFFD"},
    {"a stray continuation", {"\xA5", "b"}, "\uFFFDb"},
    {"an encoded surrogate", {"\xED\xA0", "\x80"}, "\uFFFD\uFFFD\uFFFD"},
    {"an overlong start never waits", {"\xE0\x80", "\x80"}, "\uFFFD\uFFFD\uFFFD"},
    {"above U+10FFFF never waits", {"\xF4\x90", "\x80\x80"}, "\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"empty pieces between halves", {"\xE6", "", "\x97", "", "\xA5"}, "日"},
};

TEST(Utf8Joiner, Table) {
  for (const auto& c : kJoins) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(joined(c.pieces), c.expected);
  }
}

// However the bytes are cut, the text is what decoding them whole gives.
TEST(Utf8Joiner, EverySplitGivesTheWholeDecoding) {
  const std::string bytes = "a日\xF0\x9F\x98\x80\xFF\xE6\x97z\xED\xA0\x80\xC3\xA9\xE6";
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    for (std::size_t cut2 = cut; cut2 <= bytes.size(); ++cut2) {
      SCOPED_TRACE(fmt::format("cut at {} and {}", cut, cut2));
      EXPECT_EQ(joined({bytes.substr(0, cut), bytes.substr(cut, cut2 - cut), bytes.substr(cut2)}),
                base::decode_lossy(bytes));
    }
  }
}

}  // namespace
}  // namespace bq::assistant
