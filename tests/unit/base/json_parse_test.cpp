// The parser of outside text builds the same tree as the usual one, a repeated key included (the last
// occurrence wins, in the first one's place), and refuses what passes the nesting limit, the member
// bound or the value bound with a message saying which.
#include "base/json_parse.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <fmt/format.h>

#include "base/json_depth.hpp"

namespace bq::base {
namespace {

// {"k0":v,...,"k<n-1>":v}, with `extra` members appended as written.
std::string members(std::size_t n, std::string_view extra = "") {
  std::string out = "{";
  for (std::size_t i = 0; i < n; ++i) out += fmt::format("{}\"k{}\":{}", i == 0 ? "" : ",", i, i);
  if (!extra.empty()) out += (n == 0 ? "" : ",") + std::string(extra);
  return out + "}";
}

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// [v,v,...] with `n` elements, each `element`.
std::string elements(std::size_t n, std::string_view element) {
  std::string out = "[";
  out.reserve(n * (element.size() + 1) + 2);
  for (std::size_t i = 0; i < n; ++i) {
    if (i != 0) out += ',';
    out += element;
  }
  return out + "]";
}

TEST(JsonParse, BuildsTheSameTreeAsTheUsualParser) {
  const std::string cases[] = {
      "null", "true", "-12", "18446744073709551615", "1.5e3", R"("a\u00e9\ud83d\ude00")",
      R"({"b":1,"a":[1,{"c":null},[]],"d":{}})",
      R"({"a":1,"b":2,"a":3})",                              // repeated key: last value, first place
      R"({"a":{"x":1},"a":[2]})",                            // a repeated key whose values are containers
      members(40, R"("k3":"again","k39":[1,2],"new":true)"),  // repeats past the size where keys are indexed
      members(31, R"("k0":"once more","k31":1,"k30":2)"),    // repeats around that size
      R"([{"a":1,"a":2},{"a":3}])",
      nested(128),
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text.substr(0, 80));
    const auto ours = parse_json_bounded(text);
    ASSERT_TRUE(ours.has_value()) << ours.error();
    EXPECT_EQ(ours->dump(), Json::parse(text).dump());
  }
}

TEST(JsonParse, RefusesWhatPassesABoundOrIsNoJson) {
  struct Case {
    std::string name;
    std::string text;
    std::string error;  // a part of the message; empty: accepted
  };
  const Case cases[] = {
      {"members at the bound", members(kMaxJsonMembers), ""},
      {"one member past the bound", members(kMaxJsonMembers + 1), "an object holds more than 10000 members"},
      {"a repeated key at the bound adds no member", members(kMaxJsonMembers, R"("k5":1)"), ""},
      {"past the bound inside an array", "[1," + members(kMaxJsonMembers + 1) + "]", "more than 10000 members"},
      {"a hundred thousand keys", members(100'000), "more than 10000 members"},
      {"nesting at the limit", nested(128), ""},
      {"nesting past the limit", nested(129), "nested deeper than 128 levels"},
      {"nesting past the limit in an object", R"({"a":)" + nested(128) + "}", "nested deeper than 128 levels"},
      // The outer array is one value of its own.
      {"values at the bound", elements(kMaxJsonValues - 1, "0"), ""},
      {"one value past the bound", elements(kMaxJsonValues, "0"), "the text holds more than 1000000 values"},
      {"empty objects past the bound", elements(kMaxJsonValues, "{}"), "more than 1000000 values"},
      {"values past the bound in objects of few members",
       R"({"a":)" + elements(kMaxJsonValues / 2, R"({"x":1})") + "}", "more than 1000000 values"},
      {"text cut short", R"({"a":)", "parse error"},
      {"trailing text", "{} x", "parse error"},
      {"a lone surrogate", R"(["\udcff"])", "surrogate"},
      {"nothing", "", "parse error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tree = parse_json_bounded(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(tree.has_value()) << tree.error();
      EXPECT_EQ(tree->dump(), Json::parse(c.text).dump());
      continue;
    }
    ASSERT_FALSE(tree.has_value());
    EXPECT_NE(tree.error().find(c.error), std::string::npos) << tree.error();
    EXPECT_TRUE(parse_json_within_depth(c.text).is_discarded());
  }
}

TEST(JsonParse, ALeadingValueIsReadUpToItsEndOrWhatStopsIt) {
  struct Case {
    std::string name;
    std::string text;
    std::optional<std::string> value;  // its dump; none: no value
    std::size_t read;                  // how far the reader went; 0: not checked
  };
  const Case cases[] = {
      {"an array and prose after it", R"(["ls"] and more)", R"(["ls"])", 0},
      {"an object and a broken tail", R"({"a":[1]}} ]]{)", R"({"a":[1]})", 0},
      {"a bad token stops it there", "[1, x, 2]", std::nullopt, 5},
      {"a run of brackets stops past the nesting limit", std::string(100'000, '['), std::nullopt, kMaxJsonDepth + 1},
      {"cut short", "[1, 2", std::nullopt, 5},
      {"a scalar is no leading array or object", "12", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = parse_leading_json(c.text);
    ASSERT_EQ(found.value.has_value(), c.value.has_value());
    if (c.value) {
      EXPECT_EQ(found.value->dump(), *c.value);
    }
    if (c.read != 0) {
      EXPECT_GE(found.read, c.read);
      EXPECT_LE(found.read, c.read + 1);
    }
  }
}

}  // namespace
}  // namespace bq::base
