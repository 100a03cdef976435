// A page's message that is not a call still gets its error answer when its id can be read: a lone
// UTF-16 surrogate escape anywhere (an argument, a key, the command name), text cut short after the
// id, or a call without a command name. Without a readable integer id at the top there is nobody to
// answer.
#include "bridge/unreadable_call.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "bridge/wire.hpp"

namespace bq::bridge {
namespace {

// The id must be a whole number in the outermost object. It may stand before or after a broken
// string, but not behind a fault in the JSON structure itself: in [,"id":20 the reader never gets
// to it. Of two ids the last counts, so 1 then 16 is answered under 16.
TEST(UnreadableCall, AnsweredUnderItsIdWhenTheIdCanBeRead) {
  struct Case {
    const char* name;
    std::string text;
    // Held as Json because 18446744073709551615 is the largest unsigned 64-bit value and fits no
    // signed type. Empty means that nobody can be answered, and why is then not compared.
    std::optional<Json> id;
    std::string why;  // a part of the answer's error
  };
  const Case cases[] = {
      {"a lone low surrogate in an argument", R"({"id":7,"cmd":"write_file","args":{"path":"a\udcff"}})", 7, "surrogate"},
      {"a lone surrogate in a key", R"({"id":8,"cmd":"write_file","args":{"\udcff":1}})", 8, "surrogate"},
      {"a lone surrogate in the command name", R"({"id":9,"cmd":"\udcff"})", 9, "surrogate"},
      {"a high surrogate at a string's end", R"({"id":10,"cmd":"x\uD800"})", 10, "surrogate"},
      {"a high surrogate before another escape", R"({"id":11,"cmd":"x","args":{"p":"\ud800\u0041"}})", 11, "surrogate"},
      {"the id after the broken string", R"({"cmd":"\udcff","args":{},"id":12})", 12, "surrogate"},
      {"text cut short after the id", R"({"id":13,"cmd":"x","args":{"p":)", 13, "parse error"},
      {"no command name", R"({"id":14,"args":{}})", 14, R"(string "cmd")"},
      {"a command name that is no string", R"({"id":15,"cmd":3})", 15, R"(string "cmd")"},
      {"the last of two ids", R"({"id":1,"id":16,"cmd":"\udcff"})", 16, "surrogate"},
      {"an id too large for a signed number", R"({"id":18446744073709551615,"cmd":"\udcff"})",
       Json(18446744073709551615u), "surrogate"},
      {"an id that is a string", R"({"id":"17","cmd":"\udcff"})", std::nullopt, ""},
      {"an id that is a fraction", R"({"id":1.5,"cmd":"\udcff"})", std::nullopt, ""},
      {"an id only inside the arguments", R"({"cmd":"\udcff","args":{"id":18}})", std::nullopt, ""},
      {"an id only inside an array", R"([{"id":19}])", std::nullopt, ""},
      {"an id cut off by the fault before it", R"({"cmd":"x","args":[,"id":20})", std::nullopt, ""},
      {"no JSON at all", "not json", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Guards the table itself: a text that parse_call accepts would say nothing about the fallback
    // reader.
    ASSERT_FALSE(parse_call(c.text)) << "the case must be a message the call reader refuses";
    const auto unreadable = read_unreadable_call(c.text);
    // Fatal on a mismatch, since both optionals are dereferenced below once the result is known to
    // hold a value.
    ASSERT_EQ(unreadable.has_value(), c.id.has_value());
    if (!unreadable) continue;
    EXPECT_EQ(unreadable->id, *c.id);
    EXPECT_TRUE(unreadable->why.starts_with("malformed call: ")) << unreadable->why;
    // Only a piece of the reason is compared, enough to tell a surrogate, a syntax error and a
    // missing command name apart.
    EXPECT_NE(unreadable->why.find(c.why), std::string::npos) << unreadable->why;
  }
}

TEST(UnreadableCall, OnlyLoneSurrogateEscapesInStringsAreReplaced) {
  struct Case {
    const char* name;
    std::string text;
    std::string cleaned;
  };
  const Case cases[] = {
      {"a pair stays", R"({"a":"\ud83d\ude00"})", R"({"a":"\ud83d\ude00"})"},
      {"a lone low half", R"({"a":"x\udcffy"})", R"({"a":"x\uFFFDy"})"},
      {"a lone high half", R"({"a":"\uD800"})", R"({"a":"\uFFFD"})"},
      {"two high halves", R"({"a":"\ud800\ud800\udc00"})", R"({"a":"\uFFFD\ud800\udc00"})"},
      {"a low half before a high one", R"({"a":"\udc00\ud800"})", R"({"a":"\uFFFD\uFFFD"})"},
      {"an escaped backslash before u is no escape", R"({"a":"\\udcff"})", R"({"a":"\\udcff"})"},
      {"an escaped quote does not end the string", R"({"a":"\"\udcff"})", R"({"a":"\"\uFFFD"})"},
      {"other escapes stay", R"({"a":"\n\u00e9\t"})", R"({"a":"\n\u00e9\t"})"},
      {"an escape cut short stays", R"({"a":"\ud8)", R"({"a":"\ud8)"},
      {"outside strings nothing changes", R"(\udcff)", R"(\udcff)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cleaned = without_lone_surrogates(c.text);
    EXPECT_EQ(cleaned, c.cleaned);
    EXPECT_EQ(cleaned.size(), c.text.size());
  }
}

}  // namespace
}  // namespace bq::bridge
