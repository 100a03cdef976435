/*
 * Checks how the settings record is read from raw text and from a parsed tree, and how it is
 * written back. Most inputs start from a valid record, either the required keys or the serialized
 * defaults, and change one thing, so that an error can be traced to that change. The text tests
 * look for a part of the message, while the tree table compares it whole. The two readers differ
 * on purpose in the tables: a repeated known key is an error in text, but a parsed tree has
 * already dropped the earlier value.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "json/api.hpp"
#include "settings/app_settings.hpp"

namespace bq::settings {
namespace {

using json::from_text;
using json::from_tree;

// The 14 required keys with their default values, as an object body.
std::string required_body() {
  // The body has neither braces nor a trailing comma, so text added behind it must bring its own
  // comma.
  return R"("restore_on_startup":false,"theme_color_text":"#ffffff","theme_color_bg":"#444444",)"
         R"("theme_color_hover":"#e0e0ff","theme_color_hover_text":"#242454","theme_color_border":"#888888",)"
         R"("theme_color_highlight":"#8888ff","theme_color_terminal_bg":"#1e1e1e","theme_color_terminal_fg":"#f4f4f4",)"
         R"("theme_color_terminal_hit":"#f4f4f4","font_size":16,"font_family":"Consolas, \"Courier New\", monospace",)"
         R"("ignore_scrollback_clear":true,"replace_rules":[])";
}

std::string with(std::string_view extra) { return "{" + required_body() + std::string(extra) + "}"; }

// The first n values of the array form, as the defaults would write them.
std::string array_of(std::size_t n) {
  // Values follow the order in which the parsed object yields its keys. When n is larger than
  // their number, "extra" fills the rest: 43 gives one value more than the 42 elements named in
  // the errors.
  auto all = Json::parse(serialize(default_app_settings(), SettingsTarget::Command));
  Json arr = Json::array();
  std::size_t i = 0;
  for (auto it = all.begin(); it != all.end() && i < n; ++it, ++i) arr.push_back(it.value());
  while (arr.size() < n) arr.push_back("extra");
  return arr.dump();
}

// The error is a fragment to be found in the message, so a row need not spell out the line and
// column.
struct TextCase {
  std::string name;
  std::string text;
  std::string error;  // empty: valid
};

TEST(AppSettingsText, Cases) {
  // Values are converted as the text is read: the unfinished {"font_size":300, reports the range
  // of u8, not the missing end, and {"font_size":256} reports it before any missing key. A number
  // written with a fraction or an exponent is a floating point even when whole, so 16.0 and 1e1
  // are refused as a type, while 256 and -1 are refused as a value. In the array form 19 values
  // are enough and 18 are not, so the fields after the 19th may be absent.
  const std::vector<TextCase> cases = {
      {"required keys only", with(""), ""},
      {"empty object", "{}", "missing field `restore_on_startup` at line 1 column 2"},
      {"empty text", "", "syntax error while parsing value - unexpected end of input"},
      {"byte-order mark", "\xEF\xBB\xBF" + with(""), "expected value at line 1 column 1"},
      {"repeated known key", with(R"(,"font_size":16)"), "duplicate field `font_size`"},
      {"repeated unknown key", with(R"(,"x":1,"x":2)"), ""},
      {"unknown key with nested value", with(R"(,"zzz":{"a":[1,{"b":null}]})"), ""},
      {"capitalised known key is unknown", with(R"(,"App_theme":5)"), ""},
      {"null value", with(R"(,"llm_model":null)"), "invalid type: null, expected a string"},
      {"u8 256", R"({"font_size":256})", "invalid value: integer `256`, expected u8"},
      {"u8 negative", R"({"font_size":-1})", "invalid value: integer `-1`, expected u8"},
      {"u8 whole fraction", R"({"font_size":16.0})", "invalid type: floating point `16.0`, expected u8"},
      {"u8 exponent", R"({"font_size":1e1})", "invalid type: floating point `10.0`, expected u8"},
      {"fractional width", with(R"(,"filer_column_widths":[120.5])"), "invalid type: floating point `120.5`, expected u32"},
      {"usize named as size type", with(R"(,"pty_read_buffer_size":-2)"), "expected usize"},
      {"backend word", with(R"(,"terminal_backend":"builtin")"), ""},
      {"backend one-key object", with(R"(,"terminal_backend":{"builtin":null})"), ""},
      {"backend capital", with(R"(,"terminal_backend":"Builtin")"),
       "unknown variant `Builtin`, expected `system_open_ssh` or `builtin`"},
      {"agent word of the other enum", with(R"(,"agent_backend":"system_open_ssh")"),
       "unknown variant `system_open_ssh`, expected `system` or `builtin`"},
      {"backend object with value", with(R"(,"terminal_backend":{"builtin":true})"), "expected unit"},
      {"backend object two keys", with(R"(,"terminal_backend":{"builtin":null,"x":null})"), "expected value"},
      {"trailing object", with("") + "{}", "trailing characters"},
      {"trailing white space", with("") + " \n\t\r", ""},
      {"garbage before a later fault", R"({"font_size":300,)", "invalid value: integer `300`, expected u8"},
      {"array of 19", array_of(19), ""},
      {"array of 42", array_of(42), ""},
      {"array of 18", array_of(18), "invalid length 18, expected struct AppSettings with 42 elements"},
      {"array of 9", array_of(9), "invalid length 10, expected struct AppSettings with 42 elements"},
      {"array of 43", array_of(43), "trailing characters"},
      {"not utf-8", with(R"(,"app_theme":")") + "\xff\"}", "syntax error"},
      {"number at top", "5", "invalid type: integer `5`, expected struct AppSettings"},
      {"rule without id", with("").replace(with("").find("[]"), 2, R"([{"from":"a","use_regex":false,"to":"b","enabled":true}])"), ""},
      {"rule repeated key", with("").replace(with("").find("[]"), 2, R"([{"from":"a","from":"b"}])"), "duplicate field `from`"},
      {"rule missing enabled", with("").replace(with("").find("[]"), 2, R"([{"from":"a","use_regex":false,"to":"b"}])"),
       "missing field `enabled`"},
      {"rule empty array", with("").replace(with("").find("[]"), 2, "[[]]"),
       "invalid length 1, expected struct ReplaceRule with 5 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = from_text<AppSettings>(c.text);
    if (c.error.empty()) {
      // The streamed message is evaluated only when the check fails, so error() is not called on a
      // result that holds a value.
      EXPECT_TRUE(got.has_value()) << got.error();
    } else {
      // This has to be an ASSERT, because the next line calls error(), which needs a failed
      // result.
      ASSERT_FALSE(got.has_value());
      EXPECT_NE(got.error().find(c.error), std::string::npos) << got.error();
    }
  }
}

// A missing key need not read as the default. The optional keys left out here come back equal to
// the defaults, except language, which comes back empty; the expectation is adjusted for that one
// field.
TEST(AppSettingsText, AbsentKeysTakeTheAbsentColumn) {
  auto got = from_text<AppSettings>(with(""));
  ASSERT_TRUE(got.has_value());
  auto expect = default_app_settings();
  expect.language = "";
  EXPECT_EQ(*got, expect);
}

TEST(AppSettingsText, NestingLimit) {
  // Builds a record with an unknown key whose value is depth arrays inside each other. The braces
  // of the record add one more level.
  const auto nested = [](std::size_t depth) {
    return with(",\"deep\":" + std::string(depth, '[') + std::string(depth, ']'));
  };
  EXPECT_TRUE(from_text<AppSettings>(nested(127)).has_value());  // 127 inside the record: 128 levels
  // 128 arrays and the record make 129 levels, one too many. The limit therefore also holds for
  // values under keys that the reader skips.
  auto deep = from_text<AppSettings>(nested(128));
  ASSERT_FALSE(deep.has_value());
  EXPECT_NE(deep.error().find("recursion limit"), std::string::npos) << deep.error();
}

// The API key is given a recognisable value to show that the file form leaves it out. It is then
// cleared before the comparison, since the record read back cannot contain it. The other fields
// must survive the trip unchanged.
TEST(AppSettingsWrite, DefaultsRoundTripAsOneLine) {
  auto s = default_app_settings();
  s.llm_api_key = "sk-secret";
  const auto text = serialize(s, SettingsTarget::File);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.find("sk-secret"), std::string::npos);
  auto tree = Json::parse(text);
  EXPECT_EQ(tree.size(), kAppSettingsKeys);
  EXPECT_EQ(tree.begin().key(), "app_theme");
  auto back = from_text<AppSettings>(text);
  ASSERT_TRUE(back.has_value()) << back.error();
  s.llm_api_key.clear();
  EXPECT_EQ(*back, s);
  // Quotes inside a value must come out escaped; the default font family contains a pair of them.
  EXPECT_NE(serialize(s, SettingsTarget::Command).find(R"("font_family":"Consolas, \"Courier New\", monospace")"),
            std::string::npos);
}

// Uses the tree reader, whose messages carry no line or column, so each row gives the whole
// message.
TEST(AppSettingsTree, Cases) {
  const auto base = Json::parse(serialize(default_app_settings(), SettingsTarget::Command));
  struct Case {
    std::string name;
    Json value;
    std::string error;
  };
  // Both helpers work on a copy of base, so one row's change does not reach the next.
  auto edit = [&](const char* key, Json v) {
    Json j = base;
    j[key] = std::move(v);
    return j;
  };
  auto drop = [&](const char* key) {
    Json j = base;
    j.erase(key);
    return j;
  };
  // font_size is set first, yet the error expected below is the one for app_theme: the tree is
  // walked in sorted key order, not in the order of assignment.
  Json two_faults = base;
  two_faults["font_size"] = 300;
  two_faults["app_theme"] = 5;
  // The array of 43 is reported by its length here, whereas the text reader calls the same surplus
  // trailing characters. 255 and 256 mark the edge of u8, and zero is a valid usize.
  const std::vector<Case> cases = {
      {"whole record", base, ""},
      {"empty object", Json::object(), "missing field `restore_on_startup`"},
      {"null", nullptr, "invalid type: null, expected struct AppSettings"},
      {"text", "x", "invalid type: string \"x\", expected struct AppSettings"},
      {"camel case font size", [&] { Json j = drop("font_size"); j["fontSize"] = 16; return j; }(), "missing field `font_size`"},
      {"u8 255", edit("font_size", 255), ""},
      {"u8 256", edit("font_size", 256), "invalid value: integer `256`, expected u8"},
      {"u8 whole fraction", edit("font_size", 16.0), "invalid type: floating point `16.0`, expected u8"},
      {"u8 as text", edit("font_size", "16"), "invalid type: string \"16\", expected u8"},
      {"sorted key order decides", two_faults, "invalid type: integer `5`, expected a string"},
      {"backend object", edit("terminal_backend", Json{{"builtin", nullptr}}), ""},
      {"backend empty object", edit("terminal_backend", Json::object()), "invalid value: map, expected map with a single key"},
      {"backend object true", edit("terminal_backend", Json{{"builtin", true}}), "invalid type: boolean `true`, expected unit"},
      {"backend number", edit("terminal_backend", 1), "invalid type: integer `1`, expected string or map"},
      {"usize zero", edit("pty_read_buffer_size", 0), ""},
      {"array of 19", Json::parse(array_of(19)), ""},
      {"array of 18", Json::parse(array_of(18)), "invalid length 18, expected struct AppSettings with 42 elements"},
      {"array of 43", Json::parse(array_of(43)), "invalid length 43, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = from_tree<AppSettings>(c.value);
    if (c.error.empty()) {
      EXPECT_TRUE(got.has_value()) << got.error();
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

// The opposite of the text reader, which refuses a second font_size. Json::parse keeps one value
// for each key, so from_tree sees no repetition.
TEST(AppSettingsTree, RepeatedKeyInCallTextKeepsTheLast) {
  auto base = serialize(default_app_settings(), SettingsTarget::Command);
  // Position 1 is just behind the opening brace, so the 9 comes before the serialized default of
  // 16.
  base.insert(1, R"("font_size":9,)");  // the call's text repeats font_size; the later 16 wins
  auto got = from_tree<AppSettings>(Json::parse(base));
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(got->font_size, 16);
}

}  // namespace
}  // namespace bq::settings
