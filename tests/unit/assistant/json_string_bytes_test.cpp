#include <gtest/gtest.h>

#include <string>

#include "assistant/json_string_bytes.hpp"
#include "base/json_parse.hpp"
#include "base/utf8.hpp"

namespace bq::assistant {
namespace {

// The string value of {"s": <literal>} read through the wrap, or "<refused>".
std::string read_through(std::string_view literal) {
  const std::string json = "{\"s\":" + std::string(literal) + "}";
  const std::string wrapped = wrap_string_bytes(json);
  EXPECT_TRUE(base::is_valid_utf8(wrapped)) << json;
  Json j = base::parse_json_within_depth(wrapped);
  if (j.is_discarded()) return "<refused>";
  return unwrap_string_bytes(j["s"].get<std::string>());
}

struct StringCase {
  std::string_view name;
  std::string literal;   // a JSON string literal as an endpoint wrote it
  std::string expected;  // its bytes
};

const StringCase kStrings[] = {
    {"plain", "\"hello\"", "hello"},
    {"escapes are read as usual", R"("a\"b\\c\n\u0041\/")", "a\"b\\c\nA/"},
    {"multibyte text", "\"日本語\"", "日本語"},
    {"a byte that is not UTF-8 comes back as sent", "\"a\xFF" "b\"", "a\xFF" "b"},
    {"every stray byte", "\"\x80\xBF\xC0\xC1\xF5\xFE\"", "\x80\xBF\xC0\xC1\xF5\xFE"},
    {"half a character at the end", "\"x\xE6\x97\"", "x\xE6\x97"},
    {"the rest of a character at the start", "\"\xA5y\"", "\xA5y"},
    {"an encoded surrogate is bytes too", "\"\xED\xA0\x80\"", "\xED\xA0\x80"},
    {"a lone high surrogate", R"("a\ud800b")", "a\uFFFDb"},
    {"a lone low surrogate", R"("\uDC00")", "\uFFFD"},
    {"a high surrogate before another escape", R"("\ud800\u0041")", "\uFFFDA"},
    {"a high surrogate at the end", R"("\uD83D")", "\uFFFD"},
    {"a surrogate pair stays one character", R"("\ud83d\ude00")", "\U0001F600"},
    {"a real U+FFFF, raw", "\"a\xEF\xBF\xBF" "b\"", "a\xEF\xBF\xBF" "b"},
    {"a real U+FFFF, escaped", R"("\uffff\uFFFF")", "\xEF\xBF\xBF\xEF\xBF\xBF"},
    {"a real U+FFFF before private-use text", "\"\xEF\xBF\xBF\xEE\x81\x81\"", "\xEF\xBF\xBF\xEE\x81\x81"},
    {"private-use text alone", "\"\xEE\x80\x80\"", "\xEE\x80\x80"},
};

TEST(JsonStringBytes, StringsComeBackAsTheEndpointSentThem) {
  for (const auto& c : kStrings) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_through(c.literal), c.expected);
  }
}

TEST(JsonStringBytes, TextOutsideStringsAndBrokenJsonAreLeftAlone) {
  EXPECT_EQ(wrap_string_bytes(R"({"a":[1,true,null],"b":"x"})"), R"({"a":[1,true,null],"b":"x"})");
  // Keys are strings too; a quote inside a string does not end it.
  EXPECT_EQ(read_through(R"("say \"\ud800\"")"), "say \"\uFFFD\"");
  EXPECT_EQ(read_through("\"not closed"), "<refused>");
  EXPECT_EQ(read_through(R"("\u12")"), "<refused>");
  EXPECT_EQ(read_through("\"a\\"), "<refused>");
  const Json keyed = base::parse_json_within_depth(wrap_string_bytes("{\"k\xFF\":1}"));
  ASSERT_TRUE(keyed.is_object());
  EXPECT_EQ(unwrap_string_bytes(keyed.begin().key()), "k\xFF");
}

}  // namespace
}  // namespace bq::assistant
