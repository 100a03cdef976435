/*
 * Checks the path from a model's free-form reply to the suggestions the page receives, and the
 * request that asks for them. Replies go through `read_autocomplete_reply`, which has to find the
 * list, drop unusable entries, strip control characters and keep to size bounds. `to_json` then
 * gives the form for the page.
 */
#include <gtest/gtest.h>

#include "assistant/autocomplete_reply.hpp"

namespace bq::assistant {
namespace {

TEST(AutocompleteReply, ControlCharactersNeverSurvive) {
  // Only the control characters go, not the sequence they start: without its escape byte, a colour
  // code leaves "[31m" as plain text. Line ends vanish without a space, so "hi\nreboot" becomes
  // "hireboot" and cannot submit a line. C1 controls take two bytes in UTF-8, C2 80 to C2 9F, and
  // both go; C2 A0 lies just past that range and stays.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"ls -la", "ls -la"},
      {"rm -rf /tmp/x\r", "rm -rf /tmp/x"},
      {"echo hi\nreboot\n", "echo hireboot"},
      {"\x1b[31mred\x1b[0m", "[31mred[0m"},
      {"a\tb\x7f" "c\x01", "abc"},
      {"x\xc2\x9b" "31m", "x31m"},        // C1 CSI
      {"\xc2\x85next", "next"},           // C1 NEL
      {"caf\xc3\xa9 \xc2\xa0ok", "caf\xc3\xa9 \xc2\xa0ok"},  // é and a no-break space stay
      {"日本語", "日本語"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(strip_control_characters(in), out);
}

TEST(AutocompleteReply, ReadsTheListInItsForms) {
  struct Case {
    std::string_view name;
    std::string_view reply;
    std::vector<std::string> replacements;
  };
  // The list may be bare, fenced, inside an object or surrounded by words. In the last case "[x]"
  // is not JSON, so the search must go on to the next bracket. An entry that is empty after
  // stripping is dropped, as is one whose replacement is a number, without failing the reply. An
  // empty list is a success with no suggestions.
  const Case cases[] = {
      {"bare array", R"([{"replacement":"ls -la","replace_entire_input":true,"description":"long"}])", {"ls -la"}},
      {"fenced", "```json\n[{\"replacement\":\"git status\"}]\n```", {"git status"}},
      {"words around", "Here you go: [{\"replacement\":\"pwd\"}] enjoy", {"pwd"}},
      {"object", R"({"suggestions":[{"replacement":"a"},{"replacement":"b"}]})", {"a", "b"}},
      {"strings", R"(["one","two"])", {"one", "two"}},
      {"at most five", R"(["1","2","3","4","5","6","7"])", {"1", "2", "3", "4", "5"}},
      {"control-only entries dropped", R"([{"replacement":"\r\n"},{"replacement":"ok\r"}])", {"ok"}},
      {"bad entries skipped", R"([1,{"x":2},{"replacement":5},{"replacement":"ls"}])", {"ls"}},
      {"empty list", "[]", {}},
      {"brackets in text first", "use [x] then [\"cd\"]", {"cd"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_autocomplete_reply(c.reply);
    ASSERT_TRUE(r.has_value()) << r.error();
    std::vector<std::string> got;
    for (const auto& s : *r) got.push_back(s.replacement);
    EXPECT_EQ(got, c.replacements);
  }
}

TEST(AutocompleteReply, OverlongSuggestionsAreDroppedAndDescriptionsCut) {
  struct Case {
    const char* name;
    std::size_t replacement;  // bytes of 'x'
    std::size_t description;  // bytes of "日" (three each)
    bool kept;
    std::size_t description_kept;
  };
  // An overlong replacement is dropped, since part of a command could do something else, while an
  // overlong description is only shortened. The division by 3 and multiplication by 3 give the
  // largest whole number of three-byte characters within the bound: a bound of 100 would keep 33
  // characters, 99 bytes.
  const Case cases[] = {
      {"a replacement at the bound", kMaxReplacementBytes, 1, true, 3},
      {"one byte past the bound", kMaxReplacementBytes + 1, 1, false, 0},
      {"a 200 KB replacement", 200'000, 1, false, 0},
      {"a description at its bound is whole", 1, kMaxDescriptionBytes / 3, true, kMaxDescriptionBytes / 3 * 3},
      {"a longer description is cut before a whole character", 1, 100'000, true, kMaxDescriptionBytes / 3 * 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string description;
    for (std::size_t i = 0; i < c.description; ++i) description += "日";
    Json list = Json::array();
    // The entries on both sides show that dropping the middle one leaves its neighbours and their
    // order alone.
    list.push_back({{"replacement", "ls"}});
    list.push_back({{"replacement", std::string(c.replacement, 'x')}, {"description", description}});
    list.push_back({{"replacement", "pwd"}});
    auto r = read_autocomplete_reply(list.dump());
    ASSERT_TRUE(r.has_value()) << r.error();
    ASSERT_EQ(r->size(), c.kept ? 3u : 2u);
    EXPECT_EQ((*r)[0].replacement, "ls");
    EXPECT_EQ(r->back().replacement, "pwd");
    if (!c.kept) continue;
    EXPECT_EQ((*r)[1].replacement.size(), c.replacement);
    ASSERT_TRUE((*r)[1].description.has_value());
    EXPECT_EQ((*r)[1].description->size(), c.description_kept);
    // The shortened description must be an unchanged beginning of the one sent.
    EXPECT_TRUE(description.starts_with(*(*r)[1].description));
  }
}

// Control characters are stripped from both text fields. An absent description leaves its key out
// of the JSON, while an absent `replace_entire_input` is written as false.
TEST(AutocompleteReply, FieldsAndTheirJson) {
  auto r = read_autocomplete_reply(R"([{"replacement":"ls\u001b","replace_entire_input":true,"description":"list\r"},{"replacement":"x"}])");
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ(to_json((*r)[0]).dump(), R"({"replacement":"ls","replace_entire_input":true,"description":"list"})");
  EXPECT_EQ(to_json((*r)[1]).dump(), R"({"replacement":"x","replace_entire_input":false})");
}

TEST(AutocompleteReply, UnreadableRepliesFailWithTheirCause) {
  // No list at all, an object without the expected key, a key that holds no list, and a list that
  // never closes: each is an error, unlike the empty list above.
  for (std::string_view reply : {"I think you want ls", "{\"other\":1}", "{\"suggestions\":3}", "[unclosed"}) {
    SCOPED_TRACE(reply);
    auto r = read_autocomplete_reply(reply);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find("autocomplete model"), std::string::npos);
  }
}

TEST(AutocompleteReply, TheRequestNamesTheTextBeforeTheCursorInCodePoints) {
  // The cursor position 2 counts code points, so the text before it is "日本". Counted in bytes it
  // would end inside the first character, which takes three.
  GenerateLlmAutocompleteInput in{3, "autocomplete-3-1", "$ ls\nfile", "日本x", 2, "bash"};
  const auto messages = autocomplete_messages(in);
  ASSERT_EQ(messages.size(), 2u);
  const auto user = messages[1]["content"].get<std::string>();
  EXPECT_NE(user.find("Text before the cursor: \"日本\""), std::string::npos) << user;
  EXPECT_NE(user.find("Shell type: bash"), std::string::npos);
  EXPECT_NE(user.find("$ ls\nfile"), std::string::npos);
}

}  // namespace
}  // namespace bq::assistant
